#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/person.h"
#include "app/models/room.h"
#include "app/services/background_tasks.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"
#include "platform/store/value.h"

namespace mrv::platform::store {
class DocumentStore;
class DocumentSnapshot;
}  // namespace mrv::platform::store

Q_MOC_INCLUDE("chat_room_actions.h")
Q_MOC_INCLUDE("chat_room_composer.h")
Q_MOC_INCLUDE("chat_room_images.h")
Q_MOC_INCLUDE("chat_room_mentions.h")
Q_MOC_INCLUDE("chat_room_pins.h")
Q_MOC_INCLUDE("chat_room_search.h")
Q_MOC_INCLUDE("chat_room_settings.h")
Q_MOC_INCLUDE("chat_room_timeline.h")
Q_MOC_INCLUDE("chat_room_title.h")
Q_MOC_INCLUDE("chat_room_translation.h")
Q_MOC_INCLUDE("chat_room_voice.h")

namespace mrv {

class ChatRoomActions;
class ChatRoomComposer;
class ChatRoomImages;
class ChatRoomMentions;
class ChatRoomPins;
class ChatRoomSearch;
class ChatRoomSettings;
class ChatRoomTimeline;
class ChatRoomTitle;
class ChatRoomTranslation;
class ChatRoomVoice;

// The controller of one open chat room. It holds what the whole room shares (the room, the
// member, the store, the work it started, its sheets and whether it can still be written to) and
// one part per concern, each with its own properties for the view:
//   timeline  the loaded messages, paging, jumps, names, the read mark
//   composer  the draft, quoting, sending and retrying, the panels under it
//   images    sending pictures, where they come from, viewing and saving them
//   actions   selection, copy, reactions, recall, links and shared cards
//   pins      the pinned messages and their banner
//   settings  the member's settings of the room (mute, push switches, clear, block, report)
//   titleBar  the title: the peer, the activity or the venue, and where a tap on it leads
//   mentions  whom the next text mentions, and the picker of the room's members
//   search    finding text among the loaded messages, and stepping through the matches
//   translation  translating received texts and voice messages, and the saved results
//   voice     voice mode, recording and sending voice messages, playing them, the voice cache
// The room's page makes one per page and registers it under the room's id
// (ChatRoomRegistration): a room opened over another room has its own controller. Nothing of it
// runs once its page has gone: every step that waited checks that its part still lives and the
// room is still open.
class ChatRoomLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by ChatRoomRegistration")
  Q_PROPERTY(mrv::ChatRoomTimeline* timeline READ timelinePart CONSTANT)
  Q_PROPERTY(mrv::ChatRoomComposer* composer READ composerPart CONSTANT)
  Q_PROPERTY(mrv::ChatRoomImages* images READ imagesPart CONSTANT)
  Q_PROPERTY(mrv::ChatRoomActions* actions READ actionsPart CONSTANT)
  Q_PROPERTY(mrv::ChatRoomPins* pins READ pinsPart CONSTANT)
  Q_PROPERTY(mrv::ChatRoomSettings* settings READ settingsPart CONSTANT)
  Q_PROPERTY(mrv::ChatRoomTitle* titleBar READ titlePart CONSTANT)
  Q_PROPERTY(mrv::ChatRoomMentions* mentions READ mentionsPart CONSTANT)
  Q_PROPERTY(mrv::ChatRoomSearch* search READ searchPart CONSTANT)
  Q_PROPERTY(mrv::ChatRoomTranslation* translation READ translationPart CONSTANT)
  Q_PROPERTY(mrv::ChatRoomVoice* voice READ voicePart CONSTANT)
  Q_PROPERTY(QString roomId READ roomId CONSTANT)
  Q_PROPERTY(QString myUid READ myUid CONSTANT)
  Q_PROPERTY(int roomKind READ roomKind CONSTANT)
  // Why the member can no longer write here ("" while it can): the room of an activity the host
  // called off is kept to read.
  Q_PROPERTY(QString readOnlyText READ readOnlyText NOTIFY readOnlyChanged)

 public:
  enum RoomKind { DirectRoom, ActivityRoom, VenueRoom };
  Q_ENUM(RoomKind)

  struct Dependencies {
    // The signed-in member; none when signed out. Default: the member service.
    std::function<std::optional<models::Person>()> member;
    // Null: the registered document store.
    std::shared_ptr<platform::store::DocumentStore> store;
    // A server-side step. Default: the registered callable functions.
    std::function<QCoro::Task<QVariant>(QString, QVariantMap)> call;
  };

  ChatRoomLogic(models::Room room, std::optional<QString> targetMessageId,
                Dependencies dependencies = {}, QObject* parent = nullptr);
  ~ChatRoomLogic() override;

  // The controller of the room with this id while its page is open; null otherwise.
  static ChatRoomLogic* forRoom(const QString& roomId);

  ChatRoomTimeline& timeline() const { return *m_timeline; }
  ChatRoomComposer& composer() const { return *m_composer; }
  ChatRoomImages& images() const { return *m_images; }
  ChatRoomActions& actions() const { return *m_actions; }
  ChatRoomPins& pins() const { return *m_pins; }
  ChatRoomSettings& settings() const { return *m_settings; }
  ChatRoomTitle& titleBar() const { return *m_titleBar; }
  ChatRoomMentions& mentions() const { return *m_mentions; }
  ChatRoomSearch& search() const { return *m_search; }
  ChatRoomTranslation& translation() const { return *m_translation; }
  ChatRoomVoice& voice() const { return *m_voice; }

  const models::Room& room() const { return m_room; }
  QString roomId() const { return m_room.id.value_or(QString()); }
  QString myUid() const { return m_me; }
  int roomKind() const;
  QString readOnlyText() const;
  bool calledOff() const { return m_calledOff; }
  // The host called the activity off: the room is kept to read.
  void setCalledOff();

  // What the parts share.
  bool isOpen() const { return !m_closed; }
  platform::store::DocumentStore& store() const;
  // The same store, for work that goes on after the room has closed.
  std::shared_ptr<platform::store::DocumentStore> sharedStore() const;
  QCoro::Task<QVariant> call(QString step, QVariantMap payload) const;
  void track(QCoro::Task<> task, const QString& what);
  // The member's name in notices ("you" when it has none).
  QString memberName() const;
  // The room's sheets take the height they need, up to most of the screen.
  static constexpr double kSheetMaxHeightRatio = 0.85;
  // One of the room's sheets (ui/<file>), at most `maxHeightRatio` of the window's height;
  // `onChosen` gets its answer while the room is open.
  QCoro::Task<> showSheet(QString file, QVariantMap properties,
                          std::function<void(const QVariant&)> onChosen,
                          double maxHeightRatio = kSheetMaxHeightRatio);

  // Completes when the work this controller started and did not await is done (tests wait on it).
  QCoro::Task<> settled() { return m_background.settled(); }

 signals:
  void readOnlyChanged();
  // The room is gone for this member (blocked): the view pops its page.
  void closeRequested();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  ChatRoomTimeline* timelinePart() const { return m_timeline.get(); }
  ChatRoomComposer* composerPart() const { return m_composer.get(); }
  ChatRoomImages* imagesPart() const { return m_images.get(); }
  ChatRoomActions* actionsPart() const { return m_actions.get(); }
  ChatRoomPins* pinsPart() const { return m_pins.get(); }
  ChatRoomSettings* settingsPart() const { return m_settings.get(); }
  ChatRoomTitle* titlePart() const { return m_titleBar.get(); }
  ChatRoomMentions* mentionsPart() const { return m_mentions.get(); }
  ChatRoomSearch* searchPart() const { return m_search.get(); }
  ChatRoomTranslation* translationPart() const { return m_translation.get(); }
  ChatRoomVoice* voicePart() const { return m_voice.get(); }

  std::optional<models::Person> member() const;
  void onRoom(const platform::store::DocumentSnapshot& room);

  models::Room m_room;
  Dependencies m_dependencies;
  QString m_me;
  BackgroundTasks m_background;
  bool m_closed = false;
  bool m_calledOff = false;

  Subscription m_roomLive;

  // Last, so that they go first: their live queries and steps end before what they share.
  std::unique_ptr<ChatRoomTimeline> m_timeline;
  std::unique_ptr<ChatRoomComposer> m_composer;
  std::unique_ptr<ChatRoomImages> m_images;
  std::unique_ptr<ChatRoomActions> m_actions;
  std::unique_ptr<ChatRoomPins> m_pins;
  std::unique_ptr<ChatRoomSettings> m_settings;
  std::unique_ptr<ChatRoomTitle> m_titleBar;
  std::unique_ptr<ChatRoomMentions> m_mentions;
  std::unique_ptr<ChatRoomSearch> m_search;
  std::unique_ptr<ChatRoomTranslation> m_translation;
  std::unique_ptr<ChatRoomVoice> m_voice;
};

}  // namespace mrv
