#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace mrv::test::main_road {

// The members' names: one in emoji, one in Arabic, as members name themselves.
inline QString alice() {
  return QStringLiteral("Alice 🌿");
}
inline QString bob() {
  return QStringLiteral("بلال");
}

struct StepTime {
  QString name;  // "<member>.<step>"
  qint64 ms = 0;
  // Of `ms`, the waits the program prescribes (the launch video, the places stepper's report),
  // for the steps that meet one; the rest is work.
  std::optional<qint64> prescribedMs;
};

struct ScenarioResult {
  QString failure;  // empty when every step passed
  QList<StepTime> steps;
  qint64 totalMs = 0;
  QHash<QString, double> rssPeakMb;  // by member
};

// The main road with two members' app processes on one backend file and a private session bus
// with a notification server of the scenario's own. `memberProgram` is main_road_member, started
// once per member; `grabDir` empty takes no grabs.
// Every wait has a time limit; a failure names the step and what it waited for.
// With `serverUrl` (and the certificate file it is trusted by), both apps join that network server
// over the backend file of `workDir`: they are given no backend file, and may make none in their
// profile folders; the scenario alone reads the file, as the server's operator would.
ScenarioResult runMainRoad(const QString& memberProgram, const QString& workDir,
                           const QString& grabDir, const QString& serverUrl = {},
                           const QString& serverCertificate = {});

// One member signs up, publishes, gets something in every area and opens every page of the
// program in turn (see MemberApp::sweep); the failure names the first screen that drew wrong.
ScenarioResult runRouteSweep(const QString& memberProgram, const QString& workDir,
                             const QString& grabDir);

// The whole road on two machines: two `marovine-server` processes (`serverProgram`) on the
// PostgreSQL database `store`, one on 127.0.0.2 for Alice's app and one on 127.0.0.3 for Bob's,
// with a loopback stand-in for the face-comparison service. Each member's app has a profile folder
// of its own under `workDir` and no file shared with the other. The steps' names in the result are
// "<member>.<step>"; `rssPeakMb` holds "alice", "bob" and "server" (the larger of the two).
ScenarioResult runTwoMachines(const QString& memberProgram, const QString& serverProgram,
                              const QString& store, const QString& workDir, const QString& grabDir);

}  // namespace mrv::test::main_road
