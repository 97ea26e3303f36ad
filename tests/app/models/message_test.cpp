/*
 * Covers what a chat message means to its reader and how it is stored. The first tests work on
 * messages in memory: whether one counts as unread, which one-line preview it gets, and how
 * images, voice and recall markers are recognised. The reader test then compares absent, lenient
 * and failing fields. The store tests add messages below a room, watch them through a live query
 * and update them, using the fresh backend that ModelsTest sets up for the global references.
 */
#include <QList>
#include <optional>

#include "app/i18n/translator.h"
#include "app/models/room.h"
#include "models_fixture.h"
#include "time_zone.h"

namespace mrv::models::test {
namespace {

// Media stays optional because an absent list and an empty one are different inputs; both must
// fall back on the content.
Message message(MessageType type, std::optional<QString> content = std::nullopt,
                std::optional<QStringList> media = std::nullopt) {
  return Message{.type = type, .content = std::move(content), .media = std::move(media)};
}

TEST(MessageRulesTest, UnreadRule) {
  const DateTime readAt = utcAt(2024, 1, 3, 12);
  struct Row {
    const char* what;
    std::optional<QString> sender;
    MessageStatus status;
    std::optional<DateTime> createdAt;
    std::optional<DateTime> readAt;
    bool unread;
  };
  // A message is unread when it was created strictly after the read time. The sender and status
  // come first: a message without a sender, the member's own or one marked readed is never unread,
  // even when created 60 seconds later. If either time is missing, a message that passes those
  // checks counts as unread.
  const QList<Row> rows = {
      {"no sender", std::nullopt, MessageStatus::sent, std::nullopt, std::nullopt, false},
      {"the member's own", "me", MessageStatus::sent, std::nullopt, std::nullopt, false},
      {"read by its recipient", "ann", MessageStatus::readed, readAt.addSecs(60), readAt, false},
      {"never read the room", "ann", MessageStatus::sent, readAt, std::nullopt, true},
      {"created at the read time", "ann", MessageStatus::sent, readAt, readAt, false},
      {"created before", "ann", MessageStatus::sending, readAt.addSecs(-1), readAt, false},
      {"a second after", "ann", MessageStatus::sent, readAt.addSecs(1), readAt, true},
      {"a local time after a UTC read time", "ann", MessageStatus::sent,
       readAt.addMicros(1).toLocal(), readAt, true},
      {"no creation time", "ann", MessageStatus::failed, std::nullopt, readAt, true},
  };
  // The reading member is "me" throughout, so a row's sender decides whether the message is
  // incoming.
  for (const Row& row : rows) {
    Message m{.senderId = row.sender, .createdAt = row.createdAt, .status = row.status};
    EXPECT_EQ(m.isIncomingUnreadFor("me", row.readAt), row.unread) << row.what;
  }
}

TEST(MessageRulesTest, OneLinePreviews) {
  const QString url = "https://img.example/a.jpg";
  struct Row {
    const char* what;
    Message message;
    QString preview;
  };
  // The type picks the preview before the content is looked at, so a recall marker matters in a
  // system message but stays plain text in a text message. An album shows its count from two
  // images on; a marker with a blank name falls back to the notification label.
  const QList<Row> rows = {
      {"text", message(MessageType::text, "Hello"), "Hello"},
      {"text without content", message(MessageType::text), ""},
      {"a recall marker in a text is just text", message(MessageType::text, "mrvn:recall:Ann"),
       "mrvn:recall:Ann"},
      {"quote", message(MessageType::quote, "Sure"), "Sure"},
      {"one image", message(MessageType::image, url), "[image]"},
      {"empty media falls back on the content", message(MessageType::image, url, QStringList{}),
       "[image]"},
      {"album of two", message(MessageType::image, url, QStringList{url, url}),
       trParams("albumPhotoCount", {{"count", "2"}})},
      {"album of three", message(MessageType::image, url, QStringList{url, url, url}), "3 photos"},
      {"audio", message(MessageType::audio), "[audio]"},
      {"video", message(MessageType::video), "[video]"},
      {"location", message(MessageType::location, "Cafe"), "[location]"},
      {"activity", message(MessageType::activity, "a1"), "[invitation]"},
      {"notice", message(MessageType::system, "Ann joined"), "[notification]"},
      {"recall", message(MessageType::system, "mrvn:recall:Ann"), tr("messageRecalledBy", {"Ann"})},
      {"recall without a name", message(MessageType::system, "mrvn:recall:   "), "[notification]"},
      {"transfer", message(MessageType::transfer), "[transfer]"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.message.inShort(), row.preview) << row.what;
  // The table compares with the translator's own output, which would also pass if the key were
  // missing from it; this literal pins the wording.
  EXPECT_EQ(message(MessageType::system, "mrvn:recall:Ann").inShort(), "Ann recalled a message");
}

TEST(MessageRulesTest, ImagesVoiceAndRecallMarker) {
  const Message single = message(MessageType::image, "u1");
  // Without a media list the content serves as the single image.
  EXPECT_EQ(single.imageItems(), QStringList{"u1"});
  EXPECT_FALSE(single.isImageAlbum());
  EXPECT_TRUE(message(MessageType::image, "u1", QStringList{"u1", "u2"}).isImageAlbum());
  EXPECT_FALSE(message(MessageType::text, "u1", QStringList{"u1", "u2"}).isImageAlbum())
      << "only image messages";
  EXPECT_EQ(message(MessageType::text, "hi").imageItems(), QStringList{"hi"})
      << "every type, as stored";
  // Empty content yields no item, not a list holding one empty text.
  EXPECT_EQ(message(MessageType::image, "").imageItems(), QStringList());

  // Uploaded means an http or https address, compared after trimming and without regard to case; a
  // local path or another scheme does not count.
  const QList<std::pair<std::optional<QString>, bool>> voices = {
      {"  HTTPS://Files.Example/v.m4a ", true},
      {"http://a/b", true},
      {"/home/me/voice.m4a", false},
      {"ftp://a/b", false},
      {std::nullopt, false}};
  for (const auto& [content, uploaded] : voices) {
    EXPECT_EQ(message(MessageType::audio, content).hasUploadedAudio(), uploaded)
        << content.value_or("none").toStdString();
  }
  // The same kind of address in a text message is not a voice upload.
  EXPECT_FALSE(message(MessageType::text, "https://a/b").hasUploadedAudio());

  // The name is trimmed both when the marker is built and when it is read, so markers stored with
  // blanks still give "Ann".
  EXPECT_EQ(buildMessageRecallContent("  Ann "), "mrvn:recall:Ann");
  EXPECT_EQ(messageRecallActor("mrvn:recall: Ann "), "Ann");
  EXPECT_EQ(messageRecallActor(" mrvn:recall:Ann"), std::nullopt)
      << "the prefix is not trimmed first";
  EXPECT_EQ(messageRecallActor("mrvn:recall:"), std::nullopt);
  EXPECT_EQ(messageRecallActor(std::nullopt), std::nullopt);
  // The second argument adds the brackets around the name, which the one-line preview leaves out.
  EXPECT_EQ(messageRecallText("Ann", true), QString::fromUtf8("【Ann】 recalled a message"));
}

TEST(MessageReaderTest, ListsLinkPreviewAndFailures) {
  const Message absent = Message::fromJson({});
  EXPECT_EQ(absent.mentionUids, QStringList()) << "absent reads as an empty list";
  // Reading and writing back therefore turns an absent mention list into a stored empty one.
  EXPECT_TRUE(absent.toJson().value("mention_uids").isArray());
  EXPECT_TRUE(Message{}.toJson().value("mention_uids").isNull()) << "built without a list: null";
  EXPECT_EQ(Message{}.toJson().size(), 23);
  EXPECT_EQ(absent.type, MessageType::text);
  EXPECT_EQ(absent.status, MessageStatus::sending);
  // A fraction is cut off, not rounded: 12.9 gives 12.
  EXPECT_EQ(Message::fromJson({{"duration", 12.9}}).duration, 12);

  const Message withPreview = Message::fromJson({{"link_preview", MapValue{{"url", "https://a"}}}});
  EXPECT_EQ(withPreview.linkPreview, (MessageLinkPreview{.url = "https://a"}));
  // The preview is written with its full set of keys even though just the url was given.
  EXPECT_EQ(withPreview.toJson().value("link_preview").toMap().size(), 7);

  // One bad field is enough to make the whole message unreadable; none of these values is replaced
  // by a default.
  const QList<std::pair<const char*, MapValue>> failing = {
      {"status read", {{"status", "read"}}},
      {"unknown type", {{"type", "sticker"}}},
      {"a number as content", {{"content", 3}}},
      {"a non-text media item", {{"media", Value::array({"u", 1})}}},
      {"a non-text mention", {{"mention_uids", Value::array({1})}}},
      {"a preview that is not a map", {{"link_preview", "https://a"}}},
      {"a preview without url", {{"link_preview", MapValue{{"title", "t"}}}}},
  };
  for (const auto& [what, json] : failing)
    EXPECT_THROW(Message::fromJson(json), RecordReadError) << what;
}

class MessageStoreTest : public ModelsTest {};

TEST_F(MessageStoreTest, AddListNewestFirstAndUpdateTexts) {
  const MessageCollectionReference messages = roomsRef().doc("r1").messages();
  QList<MessageDocumentReference> refs;
  for (int i = 0; i < 3; ++i) {
    // The creation times rise with i, so content "2" is the newest and the order of adding is the
    // reverse of the order queried below.
    refs.append(run(messages.add(Message{.id = "ignored",
                                         .roomId = "r1",
                                         .senderId = "ann",
                                         .content = QString::number(i),
                                         .createdAt = utcAt(2024, 1, 1, 10, i)})));
  }
  // The id given above is dropped on writing; the document's own id identifies the message.
  EXPECT_FALSE(stored(refs.at(0).reference().path()).contains("id"));
  EXPECT_EQ(refs.at(0).parent(), messages);

  // Declared before the subscription, so the list outlives the callback that appends to it.
  QList<QStringList> seen;
  Subscription sub =
      messages.orderByCreatedAt(true).limit(2).snapshots([&](const MessageQuerySnapshot& s) {
        QStringList contents;
        for (const auto& doc : s.docs()) contents.append(*doc.data().content);
        seen.append(contents);
      });
  // Snapshots arrive asynchronously, and the assertion stops the test before first() could run on
  // an empty list.
  ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
  EXPECT_EQ(seen.first(), (QStringList{"2", "1"}));

  EXPECT_EQ(Message::Update{.transcribedText = "hello"}.toMap(),
            (MapValue{{"transcribed_text", "hello"}}));
  // Giving nullopt is not the same as leaving the field out: it writes a null, and the key must
  // then exist in the document.
  run(refs.at(0).update({.translatedText = std::nullopt}));
  const MapValue data = stored(refs.at(0).reference().path());
  ASSERT_TRUE(data.contains("translated_text"));
  EXPECT_TRUE(data.value("translated_text").isNull());
  run(refs.at(0).update({.transcribedText = "hello"}));
  EXPECT_EQ(run(refs.at(0).get()).data()->transcribedText, "hello");
  // An update needs an existing document and does not create one.
  EXPECT_EQ(failureOf(messages.doc("missing").update({.transcribedText = "x"})).code(),
            "not-found");
}

}  // namespace
}  // namespace mrv::models::test
