/*
 * Exercises the icon service behind notifications against a real temporary folder, with scripted
 * download functions and a fake clock in place of a network and real waiting. The tests ask for a
 * downloaded icon, a letter avatar or an activity badge, then judge the returned path, the picture
 * on disk and the list of sources asked. That list is what tells a cached answer from a fresh
 * download.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "app/services/notifications/avatar_notification_service.h"
#include "engine/error.h"
#include "engine/fake_clock.h"
#include "support/tasks.h"

namespace mrv {
namespace {

QByteArray pngOf(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class AvatarNotificationServiceTest : public ::testing::Test, protected test::TaskHelpers {
 protected:
  // Each service made here shares the fixture's folder and captures the fixture itself. The
  // address is recorded before the failure is thrown, so `fetched` counts failed tries too.
  AvatarNotificationService service() {
    return AvatarNotificationService(folder(), [this](QUrl url) -> QCoro::Task<QByteArray> {
      fetched.append(url.toString());
      if (failFetch) throw Error(errc::kUnavailable, QStringLiteral("offline"));
      co_return pngOf(400);
    });
  }
  QString folder() const { return root.filePath(QStringLiteral("avatar_cache")); }
  // Whether `path` is a file directly in the cache folder.
  bool inFolder(const QString& path) const {
    // absolutePath() is the folder that holds the file, so a file in a subfolder fails just as one
    // outside does.
    const QFileInfo file(path);
    return file.exists() && file.absolutePath() == QDir(folder()).absolutePath();
  }

  FakeClock fakeClock;
  // Declared after the clock it refers to, because members are built in this order and destroyed
  // in reverse.
  ClockOverride clockOverride{fakeClock};
  QTemporaryDir root;
  QStringList fetched;
  bool failFetch = false;
};

TEST_F(AvatarNotificationServiceTest, HostileIdsNeverLeaveTheCacheFolder) {
  AvatarNotificationService icons = service();
  const QString hostile[] = {QStringLiteral("../../etc/passwd"),
                             QStringLiteral("a/b"),
                             QStringLiteral(".."),
                             QStringLiteral(""),
                             QStringLiteral("C:\\temp\\x"),
                             QString(300, u'z'),
                             QStringLiteral("名字"),
                             QStringLiteral("a_b"),
                             QStringLiteral("a/b/"),
                             QStringLiteral("plain-id_7")};
  // Ten ids in two kinds must give 20 paths. A set folds equal ones together, so two ids reduced
  // to one name, say a/b and a_b, would make the count fall short.
  QSet<QString> paths;
  for (const QString& id : hostile) {
    for (const bool activity : {false, true}) {
      const QString path = icons.defaultAvatar(id, activity, QStringLiteral("bea"));
      EXPECT_TRUE(inFolder(path)) << id.toStdString();
      paths.insert(path);
    }
    const QString downloaded = run(icons.notificationIcon("https://img/" + id + ".png", id));
    EXPECT_TRUE(inFolder(downloaded)) << id.toStdString();
    // A blank id is filed under the name sender, so its latest picture has to be asked for by that
    // name.
    const QString owner = id.trimmed().isEmpty() ? QStringLiteral("sender") : id;
    EXPECT_TRUE(inFolder(icons.latestAvatar(owner))) << id.toStdString();
  }
  // Different ids keep different files.
  EXPECT_EQ(paths.size(), 2 * std::size(hostile));
  EXPECT_EQ(QFileInfo(icons.defaultAvatar(QStringLiteral("plain-id_7"), false)).fileName(),
            QStringLiteral("default_user_v3_plain-id_7.png"));
  EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("etc"))));
}

TEST_F(AvatarNotificationServiceTest, AnIconIsDownloadedOnceShrunkAndFallsBackWhenItCannotBe) {
  AvatarNotificationService icons = service();
  EXPECT_EQ(run(icons.notificationIcon(QStringLiteral("  "), QStringLiteral("u1"))),
            QString::fromLatin1(AvatarNotificationService::kNoIcon));
  EXPECT_EQ(run(icons.notificationIcon(QStringLiteral("ftp://img/a.png"), QStringLiteral("u1"))),
            QString::fromLatin1(AvatarNotificationService::kNoIcon));
  EXPECT_TRUE(fetched.isEmpty());

  const QString path = run(icons.notificationIcon(QStringLiteral("https://img/a.png"), QString()));
  EXPECT_EQ(QImage(path).size(), QSize(144, 144));
  EXPECT_TRUE(QFileInfo(path).fileName().endsWith(QLatin1String("_sender.png")));
  run(icons.notificationIcon(QStringLiteral("https://img/a.png"), QString()));
  EXPECT_EQ(fetched.size(), 1);

  // A new picture that cannot be had: the member's latest one stands in, else nothing.
  failFetch = true;
  // The second try follows a pause on the app's clock.
  const auto retried = [&](const QString& url, const QString& owner) {
    // The task runs up to its pause as soon as it is created. The clock must move before run(),
    // which would otherwise wait for a time that does not come.
    auto fetching = icons.notificationIcon(url, owner);
    fakeClock.advance(std::chrono::milliseconds(500));
    return run(std::move(fetching));
  };
  // The first download, made without an owner, also left a latest picture under sender, and that
  // is the one found here.
  const QString fallback = retried(QStringLiteral("https://img/new.png"), QStringLiteral("sender"));
  EXPECT_EQ(QFileInfo(fallback).fileName(), QStringLiteral("user_latest_sender.png"));
  EXPECT_EQ(fetched.size(), 3);  // two tries
  EXPECT_EQ(retried(QStringLiteral("https://img/x.png"), QStringLiteral("u2")),
            QString::fromLatin1(AvatarNotificationService::kNoIcon));

  icons.clearCache();
  EXPECT_FALSE(QDir(folder()).exists());
}

// The name comes before the id, and a character means a whole grapheme: the thumb with its skin
// tone and the flag are two code points, four UTF-16 units, each. With a blank name the id gives
// the character; an id that starts with an underscore, or an empty one, gives a question mark.
TEST(AvatarLetterTest, TheFirstCharacterAsAReaderSeesIt) {
  const struct {
    const char* id;
    const char* name;
    const char* letter;
  } cases[] = {
      {"u1", "bea", "B"},     {"u1", "élan", "é"},
      {"u1", "李雷", "李"},   {"u1", "👍🏽 Bo", "👍🏽"},
      {"u1", "🇵🇹 Rui", "🇵🇹"}, {"9x", "", "9"},
      {"_x", "", "?"},        {"", "  ", "?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AvatarNotificationService::letterOf(QString::fromUtf8(c.id), false,
                                                  QString::fromUtf8(c.name)),
              QString::fromUtf8(c.letter))
        << c.name;
  }
}

// Each source is asked only when the one before had nothing: the service's own request, the
// plain one, and once both failed twice, the app's image cache. A file of the older name, without
// the member, still serves.
TEST_F(AvatarNotificationServiceTest, APictureComesFromTheNextSourceWhenOneHasNone) {
  QStringList asked;
  QSet<QString> has;  // "source:url"
  // Makes a source that logs its name when called and answers with an empty array when it has no
  // picture. The name is captured by copy because the parameter is gone once the source is
  // returned.
  const auto source = [&](QString name) -> AvatarNotificationService::Fetch {
    return [&asked, &has, name](QUrl url) -> QCoro::Task<QByteArray> {
      asked.append(name);
      co_return has.contains(name + ':' + url.toString()) ? pngOf(300) : QByteArray();
    };
  };
  AvatarNotificationService icons(
      folder(),
      {.fetch = source("own"), .plainFetch = source("plain"), .imageCache = source("cache")});
  const auto icon = [&](const QString& url) {
    asked.clear();
    auto fetching = icons.notificationIcon(url, QStringLiteral("u1"));
    fakeClock.advance(std::chrono::milliseconds(500));
    return run(std::move(fetching));
  };
  has = {"plain:https://img/p.png", "cache:https://img/c.png", "cache:ftp://img/f.png"};
  EXPECT_TRUE(inFolder(icon("https://img/p.png")));
  EXPECT_EQ(asked, QStringList({"own", "plain"}));
  EXPECT_TRUE(inFolder(icon("https://img/c.png")));
  // Two rounds of own and plain, then the image cache once: five requests in all.
  EXPECT_EQ(asked, QStringList({"own", "plain", "own", "plain", "cache"}));
  EXPECT_EQ(QImage(icon("https://img/c.png")).size(), QSize(144, 144));
  EXPECT_TRUE(asked.isEmpty()) << "kept once copied";
  // A picture that is no web address is only asked of the image cache.
  EXPECT_TRUE(inFolder(icon("ftp://img/f.png")));
  EXPECT_EQ(asked, QStringList({"cache"}));

  const QString older = QDir(folder()).filePath(
      QStringLiteral("avatar_%1.png")
          .arg(QString::fromLatin1(
              QCryptographicHash::hash("https://img/old.png", QCryptographicHash::Md5).toHex())));
  // The folder is there already from the icons above; opening a file for writing would not create
  // it.
  QFile file(older);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(pngOf(144));
  file.close();
  EXPECT_EQ(icon("https://img/old.png"), older);
  EXPECT_TRUE(asked.isEmpty());
}

TEST_F(AvatarNotificationServiceTest, AnActivityTagIsDrawnOnTheActivitysCircle) {
  AvatarNotificationService icons = service();
  const QString badge =
      icons.describeIconFile(QStringLiteral("Hiking / trail"), QStringLiteral("act-1"), 0xE566);
  // The space, the slash and the second space each become an underscore, which gives the three in
  // a row.
  EXPECT_EQ(QFileInfo(badge).fileName(),
            QStringLiteral("activity_desc_Hiking___trail_act-1_v2.png"));
  const QImage image(badge);
  EXPECT_EQ(image.size(), QSize(144, 144));
  EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << "a circle on a clear square";
  EXPECT_EQ(image.pixelColor(72, 8), QColor(0x6C, 0x26, 0x24));
  // Drawn once: the file is served again as it is.
  EXPECT_EQ(icons.describeIconFile(QStringLiteral("Hiking / trail"), QStringLiteral("act-1"), 0),
            badge);
  // Nothing to draw: the activity's letter.
  EXPECT_EQ(
      QFileInfo(icons.describeIconFile(QStringLiteral("x"), QStringLiteral("act-2"), 0)).fileName(),
      QStringLiteral("default_activity_v3_act-2.png"));
}

TEST_F(AvatarNotificationServiceTest, TheCacheIsTrimmedToEightyFilesAfterADownload) {
  AvatarNotificationService icons = service();
  // Each id has a file of its own, so 101 are there before the download adds more; the trim after
  // it brings the folder down to the limit.
  for (int i = 0; i < 101; ++i) icons.defaultAvatar(QStringLiteral("m%1").arg(i), false);
  run(icons.notificationIcon(QStringLiteral("https://img/a.png"), QStringLiteral("u1")));
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), AvatarNotificationService::kKeptFiles);
}

}  // namespace
}  // namespace mrv
