#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "platform/store/document_list.h"

namespace mrv::platform::store {
namespace {

DocumentData doc(int n) {
  return {QStringLiteral("c/d%1").arg(n, 5, 10, QLatin1Char('0')), true, {{"n", n}}, n};
}

bool byPath(const DocumentData& a, const DocumentData& b) {
  return a.path < b.path;
}

QStringList pathsOf(const QList<DocumentData>& docs) {
  QStringList paths;
  for (const DocumentData& d : docs) paths.append(d.path);
  return paths;
}

QStringList pathsOf(const DocumentList& docs) {
  QStringList paths;
  for (const DocumentData& d : docs) paths.append(d.path);
  EXPECT_EQ(paths, pathsOf(docs.toList()));
  return paths;
}

// The list must stay what a plain list would be through inserts and removals anywhere, as its runs
// fill, split and empty; and a copy must keep what it had while the original changes.
TEST(DocumentListTest, ActsAsAPlainListWhileCopiesKeepTheirOwn) {
  QRandomGenerator random(7);
  QList<DocumentData> plain;
  for (int n = 0; n < 1200; n += 2) plain.append(doc(n));
  DocumentList list(plain);
  QList<std::pair<DocumentList, QStringList>> copies;
  for (int step = 0; step < 3500; ++step) {
    // Inserts win until the list is large, then removals, so runs fill and split, then shrink.
    const bool growing = step < 2000;
    if (plain.isEmpty() || random.bounded(10) < (growing ? 9 : 2)) {
      const DocumentData d = doc(static_cast<int>(random.bounded(100000)));
      const qsizetype at = list.lowerBound(d, byPath);
      ASSERT_EQ(at, std::lower_bound(plain.begin(), plain.end(), d, byPath) - plain.begin());
      if (at < plain.size() && plain[at].path == d.path) continue;
      list.insert(at, d);
      plain.insert(at, d);
    } else {
      const qsizetype at = random.bounded(static_cast<int>(plain.size()));
      ASSERT_EQ(list.indexOf(plain[at], byPath), at);
      list.remove(at);
      plain.remove(at);
    }
    ASSERT_EQ(list.size(), plain.size());
    if (step % 250 == 0) {
      copies.append({list, pathsOf(plain)});
      ASSERT_EQ(pathsOf(list), pathsOf(plain)) << "step " << step;
      for (qsizetype i = 0; i < plain.size(); i += 37) ASSERT_EQ(list.at(i).path, plain[i].path);
    }
  }
  EXPECT_EQ(pathsOf(list), pathsOf(plain));
  ASSERT_FALSE(plain.isEmpty());
  EXPECT_EQ(list.front().path, plain.front().path);
  EXPECT_EQ(list.back().path, plain.back().path);
  EXPECT_EQ(list.indexOf(doc(100001), byPath), -1);
  // Emptied from the front, run after run, and filled again.
  while (!list.isEmpty()) {
    list.remove(0);
    plain.remove(0);
    if (!plain.isEmpty()) {
      ASSERT_EQ(list.front().path, plain.front().path);
    }
  }
  EXPECT_EQ(list.begin(), list.end());
  list.insert(0, doc(1));
  list.insert(1, doc(2));
  EXPECT_EQ(pathsOf(list), (QStringList{doc(1).path, doc(2).path}));
  for (const auto& [copy, paths] : std::as_const(copies)) EXPECT_EQ(pathsOf(copy), paths);
}

}  // namespace
}  // namespace mrv::platform::store
