#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

namespace mrv::models {
struct Activity;
}

namespace mrv::card {

// Opens the sheet of one of the card's editors ("name", "description", "date", "time",
// "duration", "address", "participants", "audience", "icons", "cover") for `record`. The editor's
// controller lives as long as its sheet; `context` is the card, whose end stops later steps.
void openEditorSheet(const QString& which, const models::Activity& record, QObject* context);

// Shows the card's sheet `file` with `editor` as its controller and gives what the sheet closed
// with. The editor goes when the sheet closes, unless it must outlive it (`keep`: the stepper's
// last report arrives after the sheet has gone), and then it goes with the card.
QCoro::Task<QVariant> showEditor(QString file, QObject* editor, double heightRatio,
                                 bool keep = false);

// The first day from `from` on whose weekday (1 Monday .. 7 Sunday) is in `weekdays`; `from`
// itself when the list is empty or no day within a year matches.
QDate firstMatchingWeekdayOnOrAfter(const QDate& from, const QList<qint64>& weekdays);

}  // namespace mrv::card
