#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace mrv {

// The choices of a multi-select sheet: the selection in the order it was made (an entry may be
// there twice), and the rows shown, which are the selection followed by the suggestions it does
// not hold. Only the selection is kept; the rows are worked out from it each time.
class FreeSelectionState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QStringList suggestions READ suggestions WRITE setSuggestions NOTIFY changed)
  // Read once: the selection starts as a copy of it.
  Q_PROPERTY(QStringList initialSelection READ selection WRITE setInitialSelection NOTIFY changed)
  Q_PROPERTY(QStringList selection READ selection NOTIFY changed)
  Q_PROPERTY(QStringList options READ options NOTIFY changed)
  // Value to the text its row shows, for values not shown as they are stored.
  Q_PROPERTY(QVariantMap shownNames READ shownNames WRITE setShownNames NOTIFY changed)
  // Whether the caller takes entries typed in by the member.
  Q_PROPERTY(bool customEntries READ customEntries WRITE setCustomEntries NOTIFY changed)
  Q_PROPERTY(bool confirming READ confirming NOTIFY confirmingChanged)

 public:
  // Receives the selection on confirm; the sheet closes when it completes normally.
  using ConfirmHandler = std::function<QCoro::Task<>(QStringList)>;

  explicit FreeSelectionState(QObject* parent = nullptr);
  ~FreeSelectionState() override;

  QStringList suggestions() const { return m_suggestions; }
  void setSuggestions(const QStringList& suggestions);
  void setInitialSelection(const QStringList& selection);
  QStringList selection() const { return m_selection; }
  QStringList options() const;
  QVariantMap shownNames() const { return m_shownNames; }
  void setShownNames(const QVariantMap& names);
  bool customEntries() const { return m_customEntries; }
  void setCustomEntries(bool on);
  bool confirming() const { return m_confirming; }
  void setConfirmHandler(ConfirmHandler handler) { m_onConfirm = std::move(handler); }
  Q_INVOKABLE bool hasConfirmHandler() const { return static_cast<bool>(m_onConfirm); }

  // Ticks or unticks the row at `index` of the options as they are now.
  Q_INVOKABLE void toggleSelection(int index, bool ticked);
  // Adds typed text, trimmed, unless it is blank or already a row (exact case).
  Q_INVOKABLE void addCustomItem(const QString& text);
  // Hands the selection to the confirm handler; further presses wait until it has finished.
  Q_INVOKABLE void confirm();

 signals:
  void changed();
  void confirmingChanged();
  void closeRequested();

 private:
  QCoro::Task<> runConfirm();

  QStringList m_suggestions;
  QStringList m_selection;
  QVariantMap m_shownNames;
  bool m_customEntries = false;
  bool m_confirming = false;
  ConfirmHandler m_onConfirm;
};

}  // namespace mrv
