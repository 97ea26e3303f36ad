/*
 * Bridges QML to the process-wide Translator and keeps no locale of its own: reads, writes and
 * lookups all go to that instance. A locale change there comes back as localeChanged, which
 * re-evaluates the bindings that captured the property during a lookup.
 */
#include "app/i18n/tr.h"

#include <QHash>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QStringList>

#include "app/i18n/translator.h"

namespace mrv {

Tr* Tr::create(QQmlEngine* qmlEngine, QJSEngine*) {
  return new Tr(qmlEngine);
}

Tr::Tr(QQmlEngine* engine)
    : m_engine(engine),
      m_localeChanges(Translator::instance().locale().listen(
          [this](const TranslationLocale&) { emit localeChanged(); })) {}

QString Tr::locale() const {
  return Translator::instance().locale().get().name();
}

void Tr::setLocale(const QString& name) {
  Translator::instance().locale().set(TranslationLocale::fromName(name));
}

QString Tr::t(const QString& key) const {
  captureLocale();
  return Translator::instance().text(key);
}

QString Tr::args(const QString& key, const QVariantList& args) const {
  captureLocale();
  QStringList texts;
  texts.reserve(args.size());
  // Values arrive from QML as variants and are filled in as their plain toString() form, without
  // locale formatting of numbers.
  for (const QVariant& arg : args) texts.append(arg.toString());
  return Translator::instance().text(key, texts);
}

QString Tr::params(const QString& key, const QVariantMap& params) const {
  captureLocale();
  QHash<QString, QString> texts;
  for (auto it = params.cbegin(); it != params.cend(); ++it)
    texts.insert(it.key(), it.value().toString());
  return Translator::instance().textWithParams(key, texts);
}

void Tr::captureLocale() const {
  static const QMetaProperty localeProperty =
      staticMetaObject.property(staticMetaObject.indexOfProperty("locale"));
  // The lookup itself happens in C++, where the QML engine sees no property read; without this
  // capture a binding would keep its old text after a locale change.
  if (m_engine) m_engine->captureProperty(const_cast<Tr*>(this), localeProperty);
}

}  // namespace mrv
