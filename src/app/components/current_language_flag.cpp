/*
 * Chooses a flag for a locale and finds its picture. countryFor takes the locale's region when it
 * is a two-letter code and otherwise looks the language up in a fixed table. The resulting code
 * feeds assetUrl for the bundled picture or serviceUrl for one from a configured base address.
 * precache loads the bundled picture ahead of use; it shares one mutex-guarded state with the
 * service address.
 */
#include "app/components/current_language_flag.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QRegularExpression>
#include <utility>

#include "app/i18n/locale_resolution.h"
#include "app/i18n/translator.h"

namespace mrv {
namespace {

// Language code, then the flag that stands for it.
constexpr const char* kLanguageFlags =
    "en us zh cn ja jp ko kr de de es es fr fr pt br ru ru sv se fi fi et ee af za sq al am et "
    "ar sa hy am as in ay bo az az bm ml eu es be by bn bd bho in bs ba bg bg ca ad ceb ph ny mw "
    "co fr hr hr cs cz da dk dv mv doi in nl nl ee gh fil ph tl ph fy nl gl es ka ge el gr gn py "
    "gu in ht ht ha ng haw us he il iw il hi in hmn la hu hu is is ig ng ilo ph id id ga ie it it "
    "jv id kn in kk kz km kh rw rw gom in kri sl ku iq ckb iq ky kg lo la la va lv lv ln cd lt lt "
    "lg ug lb lu mk mk mai in mg mg ms my ml in mt mt mi nz mr in lus in mn mn my mm ne np no no "
    "nb no or in om et ps af fa ir pl pl pa in qu pe ro ro sm ws sa in gd gb-sct nso za sr rs "
    "st ls sn zw sd pk si lk sk sk sl si so so su id sw tz tg tj ta in tt ru te in th th ti er "
    "ts za tr tr tk tm ak gh uk ua ur pk ug cn uz uz vi vn cy gb-wls xh za yi il yo ng zu za "
    "ab ge ace id ba ru ban id bal pk br fr bua ru yue hk ch gu ce ru cv ru dz bt fo fo fj fj "
    "fur it ff sn jam jm kl gl kv ru lij it li nl lmo it mh mh mfe mu min id new np nr za oc fr "
    "os ru pap cw rn bi se no sg cf scn it ss sz "
    // The languages of the app's catalogue that the rows above leave out.
    "nn no";

const QHash<QString, QString>& languageFlags() {
  static const QHash<QString, QString> table = [] {
    QHash<QString, QString> rows;
    const QStringList words = QString::fromLatin1(kLanguageFlags).split(QLatin1Char(' '));
    // Words are read in twos, language then flag. Each piece of the literal but the last must end
    // in a space: otherwise two words fuse and every later pair shifts by one.
    for (qsizetype i = 0; i + 1 < words.size(); i += 2) rows.insert(words[i], words[i + 1]);
    return rows;
  }();
  return table;
}

// Maps withdrawn region codes to their successors, ignoring case: "bu" is looked up as "BU",
// becomes "MM" and returns as "mm". Other regions come back merely lower-cased.
QString canonicalRegion(const QString& region) {
  static const QHash<QString, QString> replaced{
      {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
      {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
      {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")}};
  const QString upper = region.toUpper();
  return replaced.value(upper, upper).toLower();
}

// Accepts lower-case ASCII only, so the region has to pass through canonicalRegion first. An empty
// region or a numeric one such as "419" fails.
bool isTwoLetters(const QString& code) {
  return code.size() == 2 && code[0] >= QLatin1Char('a') && code[0] <= QLatin1Char('z') &&
         code[1] >= QLatin1Char('a') && code[1] <= QLatin1Char('z');
}

struct Shared {
  // Guards the fields below. It is not recursive, so code holding it must not call another
  // function here that locks it.
  QMutex mutex;
  QString serviceBase;
  QString precached;
  QImage warmed;
};

Shared& shared() {
  static Shared state;
  return state;
}

// The countries' flags are pictures; the regional ones drawn for the app ("gb-wls") are vector.
QString assetPath(const QString& code) {
  const QString base = QStringLiteral(":/marovine/flags/") + code;
  const QString drawn = base + QStringLiteral(".svg");
  // The .png path is returned without a check that it exists; callers find that out themselves.
  return QFile::exists(drawn) ? drawn : base + QStringLiteral(".png");
}

}  // namespace

QString CurrentLanguageFlagCodes::countryFor(const QString& localeName) {
  const TranslationLocale locale = TranslationLocale::fromName(localeName);
  // A script between language and country ("zh_Hant_TW") is not a country.
  const QString region =
      canonicalRegion(locale.country.section(QRegularExpression(QStringLiteral("[-_]")), -1));
  if (isTwoLetters(region)) return region;
  // With no usable region the language decides, so "pt" gives "br"; a language outside the table
  // gives an empty string.
  return languageFlags().value(canonicalLanguageCode(locale.language));
}

QString CurrentLanguageFlagCodes::assetUrl(const QString& code) {
  if (code.isEmpty() || !QFile::exists(assetPath(code))) return {};
  // The path begins with ":/", so putting "qrc" before it makes a "qrc:/" URL.
  return QStringLiteral("qrc") + assetPath(code);
}

QString CurrentLanguageFlagCodes::serviceUrl(const QString& code, int width) {
  const QMutexLocker lock(&shared().mutex);
  if (code.isEmpty() || shared().serviceBase.isEmpty()) return {};
  // For code "fr" and width 40 this appends "/w40/fr.png" to the base.
  return shared().serviceBase + QStringLiteral("/w%1/").arg(width) + code + QStringLiteral(".png");
}

bool CurrentLanguageFlagCodes::precache(const QString& localeName) {
  // Worked out before locking, as it needs none of the shared state.
  const QString code = countryFor(localeName);
  Shared& state = shared();
  const QMutexLocker lock(&state.mutex);
  // False also means there was nothing new to load, not only that loading failed.
  if (code.isEmpty() || code == state.precached) return false;
  state.precached = code;
  state.warmed = QImage(assetPath(code));
  if (state.warmed.isNull()) {
    // Forgetting the code lets a later call for the same flag try again. Only one picture is held,
    // so each new code replaces the one before.
    state.precached.clear();
    return false;
  }
  return true;
}

QString CurrentLanguageFlagCodes::setServiceBase(QString base) {
  const QMutexLocker lock(&shared().mutex);
  // Hands back the former base, so a caller can restore it later.
  return std::exchange(shared().serviceBase, std::move(base));
}

}  // namespace mrv
