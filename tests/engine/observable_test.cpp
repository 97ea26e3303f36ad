/*
 * Checks when a change of value reaches listeners, and that cancelling works from inside a
 * callback or after the value is gone.
 */
#include "engine/observable.h"

#include <gtest/gtest.h>

#include <QString>
#include <vector>

namespace mrv {
namespace {

TEST(ObservableTest, NotifiesOnlyOnChangeAndUntilCancelled) {
  Observable<QString> mode(QStringLiteral("light"));
  std::vector<QString> seen;
  Subscription sub = mode.listen([&](const QString& value) { seen.push_back(value); });

  // Setting an equal value returns false and tells nobody, so "light" never enters the list.
  EXPECT_FALSE(mode.set(QStringLiteral("light")));
  EXPECT_TRUE(mode.set(QStringLiteral("dark")));
  EXPECT_TRUE(mode.set(QStringLiteral("system")));
  sub.cancel();
  mode.set(QStringLiteral("light"));

  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("dark"), QStringLiteral("system")}));
  EXPECT_EQ(mode.get(), QStringLiteral("light"));
}

TEST(ObservableTest, ListenersMayUnsubscribeWhileBeingTold) {
  Observable<int> value;
  int calls = 0;
  // Declared before listen() so that the callback can capture by reference the handle it cancels.
  Subscription sub;
  sub = value.listen([&](int) {
    ++calls;
    sub.cancel();
  });
  value.set(1);
  // A real change from 1 to 2, but no listener is left, so the count stays at 1.
  value.set(2);
  EXPECT_EQ(calls, 1);
}

TEST(ObservableTest, SubscriptionOutlivingTheValueIsHarmless) {
  Subscription sub;
  {
    Observable<int> value;
    sub = value.listen([](int) {});
  }
  sub.cancel();
  EXPECT_FALSE(sub.isActive());
}

}  // namespace
}  // namespace mrv
