#pragma once

#include <gtest/gtest.h>

#include <QString>

#include "support/pg_cluster.h"

namespace mrv::test {

// A fresh schema of the program's cluster for the running test, or empty with the test ended: on a
// machine without PostgreSQL's server programs it is skipped with the line ctest counts as a skip;
// on one that has them, a cluster that would not start fails it with initdb's or pg_ctl's words.
inline QString freshPgLocation() {
  QString whyNot;
  PgCluster* cluster = PgCluster::shared(&whyNot);
  const QString location = cluster ? cluster->freshLocation() : QString();
  if (!location.isEmpty()) return location;
  if (!PgCluster::installed()) {
    [&] { GTEST_SKIP() << "no PostgreSQL to run on: " << whyNot.toStdString(); }();
  } else if (!cluster) {
    [&] { FAIL() << "the PostgreSQL cluster of the tests failed: " << whyNot.toStdString(); }();
  } else {
    [&] {
      FAIL() << "no fresh schema on the PostgreSQL cluster at "
             << cluster->adminLocation().toStdString();
    }();
  }
  return {};
}

}  // namespace mrv::test
