/*
 * Checks when a request for a member or a photo is answered from memory, ends early because the
 * same one is running, or goes out again. The fixture replaces the cache's member reader and photo
 * loader with ones that note each request, so the tests judge the caching by the lists reads and
 * loaded. An open gate holds a load unfinished, which lets a test make a second request meanwhile.
 * A separate test fixes the colours of the photo placeholder.
 */
#include "app/services/person_photo_cache.h"

#include <gtest/gtest.h>

#include "app/services/services_fixture.h"
#include "engine/completer.h"
#include "support/log_capture.h"

namespace mrv::test {
namespace {

using models::Person;

// The cache lives for the process, so every test uses uids and URLs of its own. Members are read
// from the workspace's backend; photos go to a loader that notes each URL and answers when the
// test lets it.
class PersonPhotoCacheTest : public ServicesTest {
 protected:
  // Both hooks capture this fixture while the cache lives on after it, so the destructor has to
  // put the previous ones back. Each hook notes its request before it can throw, so failed
  // attempts are counted too.
  PersonPhotoCacheTest() {
    previousReader = PersonPhotoCache::setPersonReader([this](QString uid) {
      reads.append(uid);
      if (uid == QLatin1String("unreachable"))
        throw Error(errc::kUnavailable, QStringLiteral("the store cannot be reached"));
      return PersonPhotoCache::readFromStore(std::move(uid));
    });
    previousLoader = PersonPhotoCache::setUrlLoader([this](QString url) -> QCoro::Task<> {
      loaded.append(url);
      if (url.contains(QLatin1String("broken")))
        throw Error(errc::kUnavailable, QStringLiteral("no such picture"));
      co_await gate;
    });
    // The gate starts completed, so photos load without waiting unless a test puts an open gate in
    // its place.
    gate.complete();
  }
  ~PersonPhotoCacheTest() override {
    PersonPhotoCache::setPersonReader(previousReader);
    PersonPhotoCache::setUrlLoader(previousLoader);
  }

  void putMember(const Person& person) {
    run(store.doc("users/" + person.uid).set(models::toFirestore(person)));
  }

  QStringList reads;
  QStringList loaded;
  Completer<> gate;
  PersonPhotoCache::PersonReader previousReader;
  PersonPhotoCache::UrlLoader previousLoader;
};

TEST(PersonPhotoPlaceholderColor, HashesTheUtf16UnitsIntoAnOpaqueColour) {
  // Exact colours are expected, so a change to the hash shows here before it recolours
  // placeholders. An empty text gives black, still fully opaque.
  const struct {
    QString text;
    QColor expected;
  } cases[] = {
      {"abc", QColor(1, 169, 166)},
      {"", QColor(0, 0, 0)},
      {"😀", QColor(28, 189, 221)},  // both halves of the surrogate pair count
      {"https://x/é", QColor(198, 134, 91)},
  };
  for (const auto& c : cases) {
    const QColor colour = personPhotoPlaceholderColor(c.text);
    EXPECT_EQ(colour, c.expected) << c.text.toStdString();
    EXPECT_EQ(colour.alpha(), 255);
  }
}

TEST_F(PersonPhotoCacheTest, PrefetchReadsEachNewTrimmedUidOnceAndWarmsItsPhotosOnce) {
  const QString shared = QStringLiteral("https://img.test/prefetch/shared.jpg");
  // Five candidates: the shared URL in two slots and as the Telegram photo, a padded one and an
  // empty one. Trimming and dropping blanks and repeats leaves two loads.
  putMember(Person{.uid = "prefetch-a",
                   .photos = {shared, " https://img.test/prefetch/a2.jpg ", shared, ""},
                   .telegramPhotoUrl = shared});
  putMember(Person{.uid = "prefetch-b"});

  PersonPhotoCache::prefetchUids({" prefetch-a ", "prefetch-a", "", "   ", "prefetch-b"});
  // The prefetch is not awaited, so the test polls the cache. Of the five uids given, two trim to
  // prefetch-a and two are blank, which leaves two reads.
  ASSERT_TRUE(waitFor([&] { return PersonPhotoCache::cached("prefetch-b").has_value(); }));
  ASSERT_TRUE(waitFor([&] { return PersonPhotoCache::cached("prefetch-a").has_value(); }));
  EXPECT_EQ(reads, QStringList({"prefetch-a", "prefetch-b"}));
  EXPECT_EQ(loaded, QStringList({shared, "https://img.test/prefetch/a2.jpg"}))
      << "a URL repeated in the slots and the Telegram photo is warmed once";

  PersonPhotoCache::prefetchUids({"prefetch-a", "prefetch-b"});
  // One turn of the event loop gives an unwanted read the chance to start before the count is
  // checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(reads.size(), 2) << "cached members are not read again";
}

TEST_F(PersonPhotoCacheTest, ASecondCallWhileTheFirstReadsGetsNothingAtOnce) {
  gate = Completer<>();
  putMember(Person{.uid = "twice", .photos = {"https://img.test/twice/1.jpg"}});
  auto first = PersonPhotoCache::warmPerson("twice");
  auto second = PersonPhotoCache::warmPerson(" twice ");
  // The padded uid is recognised as the one being read. The second caller gets an empty answer
  // without waiting, so empty can mean not ready yet as well as no such member.
  EXPECT_FALSE(run(std::move(second)).has_value());
  // The gate is completed only once the load has begun, so the first call really was held up by
  // its photo.
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  gate.complete();
  const auto record = run(std::move(first));
  ASSERT_TRUE(record.has_value()) << "the first completes after the photos were warmed";
  EXPECT_EQ(record->uid, "twice");
  EXPECT_EQ(reads, QStringList({"twice"}));
  // Cached now: answered from memory.
  EXPECT_TRUE(run(PersonPhotoCache::warmPerson("twice")).has_value());
  EXPECT_EQ(reads.size(), 1);
}

TEST_F(PersonPhotoCacheTest, AMissingMemberCachesNothingAndIsReadAgainNextTime) {
  // Absence is not remembered: each call for this uid costs a read, but a member whose document is
  // made later can be found.
  EXPECT_FALSE(run(PersonPhotoCache::warmPerson("nobody-here")).has_value());
  EXPECT_FALSE(PersonPhotoCache::cached("nobody-here").has_value());
  EXPECT_FALSE(run(PersonPhotoCache::warmPerson("nobody-here")).has_value());
  EXPECT_EQ(reads, QStringList({"nobody-here", "nobody-here"}));
  EXPECT_FALSE(run(PersonPhotoCache::warmPerson("  ")).has_value());
  EXPECT_EQ(reads.size(), 2) << "a blank uid reads nothing";
}

TEST_F(PersonPhotoCacheTest, AFailedPhotoIsLoggedKeepsTheMemberAndCanBeWarmedAgain) {
  LogCapture log;
  const QString broken = QStringLiteral("https://img.test/broken/1.jpg");
  putMember(Person{.uid = "broken-photo", .photos = {broken, "https://img.test/broken-ok/2.jpg"}});
  const auto record = run(PersonPhotoCache::warmPerson("broken-photo"));
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(PersonPhotoCache::cached("broken-photo").has_value());
  EXPECT_EQ(loaded, QStringList({broken, "https://img.test/broken-ok/2.jpg"}))
      << "the next photo is warmed after a failed one";
  EXPECT_TRUE(log.contains(QStringLiteral("PersonPhotoCache warm fail: ")))
      << log.text().toStdString();
  // The padded text trims to the URL that failed, and the loader is asked a second time. It fails
  // again, yet nothing is thrown: warmUrl deals with the error itself.
  run(PersonPhotoCache::warmUrl(" " + broken));
  EXPECT_EQ(loaded.count(broken), 2) << "a failed URL is not remembered";

  // A member read that fails is caught the same way, and nothing is kept.
  log.clear();
  EXPECT_FALSE(run(PersonPhotoCache::warmPerson("unreachable")).has_value());
  EXPECT_FALSE(PersonPhotoCache::cached("unreachable").has_value());
  // Both failures log the same text, so without the clearing above the photo's line would satisfy
  // this check.
  EXPECT_TRUE(log.contains(QStringLiteral("PersonPhotoCache warm fail: ")))
      << log.text().toStdString();
}

TEST_F(PersonPhotoCacheTest, TheSameUrlWarmsOnceAtATime) {
  gate = Completer<>();
  const QString url = QStringLiteral("https://img.test/once/1.jpg");
  auto first = PersonPhotoCache::warmUrl(url);
  // If this call waited for the first one it would not end, because the gate is completed only
  // further down.
  run(PersonPhotoCache::warmUrl(url));  // ends at once: the running warm-up serves
  EXPECT_EQ(loaded, QStringList({url}));
  gate.complete();
  run(std::move(first));
  run(PersonPhotoCache::warmUrl(url));
  EXPECT_EQ(loaded, QStringList({url, url})) << "and again once it has ended";
}

}  // namespace
}  // namespace mrv::test
