#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "chat_room_part.h"
#include "engine/subscription.h"
#include "platform/store/date_time.h"

namespace mrv {

namespace models {
struct Activity;
}

// The room's title in the top bar, following what it names: the peer of a direct room (photo,
// name, when last online in words while the peer lets it be seen), the activity of an activity
// room (its icon, greyed once it has ended, its name and times) or the venue of a venue room (its
// logo, name and member count). A tap on it opens the peer's profile, the activity's detail page
// or the venue room's info page.
class ChatRoomTitle : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  Q_PROPERTY(int state READ state NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  // Why the peer cannot be shown, while state is Failed.
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  // The peer's photo or the venue's logo ("" while none is known).
  Q_PROPERTY(QString pictureUrl READ pictureUrl NOTIFY changed)
  // The venue whose logo stands in the title ("" in other rooms).
  Q_PROPERTY(QString venueId READ venueId CONSTANT)
  // The activity's first icon tag ("Outdoor" when it has none).
  Q_PROPERTY(QString activityIcon READ activityIcon NOTIFY changed)
  Q_PROPERTY(bool ended READ ended NOTIFY changed)
  // The bell stands at the end of a title that shows something.
  Q_PROPERTY(bool showBell READ showBell NOTIFY changed)

 public:
  // Loading: nothing read yet. Failed: the peer cannot be read. Missing: the peer or the activity
  // is gone.
  enum State { Loading, Failed, Missing, Ready };
  Q_ENUM(State)

  explicit ChatRoomTitle(ChatRoomLogic& logic);
  ~ChatRoomTitle() override;

  int state() const { return m_state; }
  QString title() const { return m_title; }
  QString subtitle() const { return m_subtitle; }
  QString errorText() const { return m_errorText; }
  QString pictureUrl() const { return m_pictureUrl; }
  QString venueId() const;
  QString activityIcon() const { return m_activityIcon; }
  bool ended() const { return m_ended; }
  bool showBell() const;
  bool showPeerLastOnline() const { return m_showPeerLastOnline; }
  // The peer of a direct room: the first participant who is not the member.
  std::optional<QString> peerUid() const;

  // The page the title names.
  Q_INVOKABLE void open();

  void start();
  void close();

 signals:
  void changed();

 private:
  void listenToPeer(const QString& peer);
  void listenToActivity(const QString& activityId);
  void listenToVenue(const QString& venue);
  QCoro::Task<> checkPeerLastOnline(QString peer);
  QString lastOnlineText() const;
  void set(State state, const QString& title, const QString& subtitle);

  Subscription m_live;
  State m_state = Loading;
  QString m_title;
  QString m_subtitle;
  QString m_errorText;
  QString m_pictureUrl;
  QString m_activityIcon;
  bool m_ended = false;
  std::optional<platform::store::DateTime> m_peerOnlinedAt;
  bool m_showPeerLastOnline = false;
  // The activity as last read, for its detail page.
  std::shared_ptr<const models::Activity> m_activity;
};

}  // namespace mrv
