// The program's figures beside a minimal Qt Quick program, one line each:
// BENCH <name> <value> <unit>.
//
// app.cold_start_ms          process start to the first drawn frame of Marovine (median)
// app.minimal_cold_start_ms  the same for the minimal program (median)
// app.cold_start_ratio       the two medians, Marovine / minimal, of interleaved runs
// app.idle_rss_mb            Marovine's resident memory 30 s after the landing page shows
// app.idle_rss_ratio         that / the minimal program's, 30 s after its first frame
// app.idle_shown_cpu_pct.landing, .chat_list
//                             Marovine's CPU (all threads, % of one core) over 10 s on the landing
//                             page, and on a signed-in member's chat list, its window active
// app.idle_hidden_wakeups_per_s.landing, .chat_list
//                             its context switches a second (all threads) over 10 s once its
//                             window is hidden; app.idle_hidden_wakeups_per_s is the chat list's
//
// The idle figures need the virtual X server: the benchmark activates and hides the program's
// window as a desktop would, and reports them only there.
// Both programs run on the same display: a virtual X server of the benchmark's own (Xvfb), or
// Qt's offscreen platform where there is none. They share one temporary home, so caches that a
// first start fills (fonts, the media framework's plug-in registry) are filled by a warm-up run.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>

#include <unistd.h>
#include <xcb/xcb.h>

#include "bench_report.h"

using mrv::bench::median;
using mrv::bench::report;

namespace {

constexpr int kColdStartRuns = 7;
constexpr int kIdleSeconds = 30;
constexpr int kStartLimitMs = 60'000;
constexpr int kSettleMs = 3000;
constexpr int kMeasureMs = 10'000;
// The scene graph's own timing line, printed once a frame is on the screen: the same signal for
// both programs, with no hook in either. The render loop on the GUI thread writes it only for
// frames that were drawn.
const auto kFrameLine = QStringLiteral("frame rendered");
// What Marovine writes, when asked to, as the splash gives way to the first page.
const auto kLandingLine = QStringLiteral("The splash handed over to");
const auto kLogRules =
    QStringLiteral("qt.scenegraph.time.renderloop.debug=true;marovine.startup.debug=true");

// A virtual X server on the first free display number; none when Xvfb is not installed.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return;
    for (int number = 90; number < 130; ++number) {
      const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
      if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        continue;
      m_server.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
      QElapsedTimer waited;
      waited.start();
      while (!QFile::exists(socket) && waited.elapsed() < 10'000 &&
             m_server.state() != QProcess::NotRunning) {
        QThread::msleep(20);
      }
      if (QFile::exists(socket)) {
        m_display = QStringLiteral(":%1").arg(number);
        return;
      }
      m_server.kill();
      m_server.waitForFinished();
    }
  }
  ~VirtualDisplay() {
    if (m_server.state() == QProcess::NotRunning) return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) m_server.kill();
  }
  // Empty without a server.
  const QString& display() const { return m_display; }

 private:
  QProcess m_server;
  QString m_display;
};

// What a desktop does to a program's window, on the virtual X server: there is no window manager,
// so the benchmark gives the focus and unmaps (hides) the window itself.
class DesktopActions {
 public:
  explicit DesktopActions(const QString& display)
      : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {}
  ~DesktopActions() { xcb_disconnect(m_connection); }
  DesktopActions(const DesktopActions&) = delete;
  DesktopActions& operator=(const DesktopActions&) = delete;

  bool activate(qint64 pid) {
    const xcb_window_t window = windowOf(pid);
    if (window == XCB_NONE) return false;
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    return xcb_flush(m_connection) > 0;
  }
  bool hide(qint64 pid) {
    const xcb_window_t window = windowOf(pid);
    if (window == XCB_NONE) return false;
    xcb_unmap_window(m_connection, window);
    return xcb_flush(m_connection) > 0;
  }

 private:
  // The mapped top-level window whose _NET_WM_PID is the process's.
  xcb_window_t windowOf(qint64 pid) {
    if (xcb_connection_has_error(m_connection)) return XCB_NONE;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const QByteArray name("_NET_WM_PID");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 1, name.size(), name.constData()), nullptr);
    if (!atom) return XCB_NONE;
    const xcb_atom_t pidAtom = atom->atom;
    free(atom);  // NOLINT(cppcoreguidelines-no-malloc): xcb's replies are malloc'ed
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
    if (!tree) return XCB_NONE;
    xcb_window_t found = XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
      xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
          m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
      const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attributes);  // NOLINT(cppcoreguidelines-no-malloc)
      if (!mapped) continue;
      xcb_get_property_reply_t* property = xcb_get_property_reply(
          m_connection,
          xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
          nullptr);
      if (property && xcb_get_property_value_length(property) == 4 &&
          *static_cast<const quint32*>(xcb_get_property_value(property)) == pid) {
        found = children[i];
      }
      free(property);  // NOLINT(cppcoreguidelines-no-malloc)
    }
    free(tree);  // NOLINT(cppcoreguidelines-no-malloc)
    return found;
  }

  xcb_connection_t* m_connection;
};

// A process's counters from /proc, over all its threads.
struct ProcessCounters {
  double cpuSeconds = 0;
  qint64 contextSwitches = 0;

  static ProcessCounters of(qint64 pid) {
    ProcessCounters counters;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
      // The fields after the command's name: state is the first, utime the 12th, stime the 13th.
      const QByteArray line = stat.readAll();
      const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
      if (fields.size() > 12) {
        counters.cpuSeconds =
            static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
            static_cast<double>(sysconf(_SC_CLK_TCK));
      }
    }
    static const QRegularExpression switches(
        QStringLiteral("(?:non)?voluntary_ctxt_switches:\\s+(\\d+)"));
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile status(tasks.filePath(task + QStringLiteral("/status")));
      if (!status.open(QIODevice::ReadOnly)) continue;
      auto matches = switches.globalMatch(QString::fromLatin1(status.readAll()));
      while (matches.hasNext()) counters.contextSwitches += matches.next().captured(1).toLongLong();
    }
    return counters;
  }
};

class Program {
 public:
  Program(QString path, QStringList arguments, QProcessEnvironment environment)
      : m_path(std::move(path)),
        m_arguments(std::move(arguments)),
        m_environment(std::move(environment)) {
    m_process.setProcessEnvironment(m_environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
  }
  ~Program() { stop(); }

  // Starts it without waiting for anything: for runs that don't log their frames.
  void launch() { m_process.start(m_path, m_arguments); }
  // Milliseconds from the start of the process to its first drawn frame.
  std::optional<double> start() {
    QElapsedTimer elapsed;
    elapsed.start();
    launch();
    if (!waitFor(kFrameLine)) return std::nullopt;
    return static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
  }
  bool waitFor(const QString& text, int limitMs = kStartLimitMs) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < limitMs) {
      while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine();
        if (QString::fromUtf8(line).contains(text)) return true;
      }
      if (m_process.state() == QProcess::NotRunning) break;
      m_process.waitForReadyRead(50);
    }
    std::fprintf(stderr, "%s: no \"%s\" within %d ms\n%s\n", qPrintable(m_path), qPrintable(text),
                 limitMs, m_process.readAll().right(4000).constData());
    return false;
  }
  // Reads and drops the output for `ms` milliseconds, so the program never blocks on a full pipe.
  void idle(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
      m_process.waitForReadyRead(std::min<qint64>(200, ms - waited.elapsed()));
      m_process.readAll();
    }
  }
  // Resident memory in MiB.
  double residentMb() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const auto match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024 : 0;
  }
  qint64 processId() const { return m_process.processId(); }
  // The orderly quit a desktop session asks for.
  void stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(20'000)) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }

 private:
  QString m_path;
  QStringList m_arguments;
  QProcessEnvironment m_environment;
  QProcess m_process;
};

QProcessEnvironment environmentIn(const QString& home, const QString& display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name :
       {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "DISPLAY",
        "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "QT_LOGGING_RULES",
        "QSG_RENDER_LOOP", "DBUS_SESSION_BUS_ADDRESS"}) {
    env.remove(QString::fromLatin1(name));
  }
  env.insert(QStringLiteral("HOME"), home);
  const QString runtime = home + QStringLiteral("/runtime");
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  if (display.isEmpty()) {
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  } else {
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
  }
  env.insert(QStringLiteral("QT_LOGGING_RULES"), kLogRules);
  env.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
  // The app library as it ships (see bench/CMakeLists.txt), ahead of the one the build links.
  env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(MAROVINE_SHIPPED_LIBRARY_DIR));
  return env;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QString binDir = QCoreApplication::applicationDirPath();
  const QString marovine = binDir + QStringLiteral("/Marovine");
  const QString minimal = binDir + QStringLiteral("/minimal_quick_app");
  QTemporaryDir home;
  VirtualDisplay display;
  if (display.display().isEmpty())
    std::fprintf(stderr, "Xvfb not found: both programs run on the offscreen platform\n");
  const QProcessEnvironment env = environmentIn(home.path(), display.display());
  const QStringList marovineArguments{QStringLiteral("--backend"),
                                      home.filePath(QStringLiteral("backend.sqlite"))};

  // One run of each fills the caches of a first start; then the runs alternate. The warm-up run of
  // Marovine goes on to the landing page: the media framework fills its plug-in registry only once
  // the splash plays, after the first frame.
  QList<double> app;
  QList<double> yardstick;
  for (int run = 0; run <= kColdStartRuns; ++run) {
    Program appRun(marovine, marovineArguments, env);
    const auto appMs = appRun.start();
    if (run == 0 && appMs && !appRun.waitFor(kLandingLine)) return 1;
    appRun.stop();
    Program minimalRun(minimal, {}, env);
    const auto minimalMs = minimalRun.start();
    minimalRun.stop();
    if (!appMs || !minimalMs) return 1;
    if (run == 0) continue;
    app.append(*appMs);
    yardstick.append(*minimalMs);
  }
  report("app.cold_start_ms", median(app), "ms");
  report("app.minimal_cold_start_ms", median(yardstick), "ms");
  report("app.cold_start_ratio", median(app) / median(yardstick), "x");

  Program appIdle(marovine, marovineArguments, env);
  Program minimalIdle(minimal, {}, env);
  if (!appIdle.start() || !appIdle.waitFor(kLandingLine) || !minimalIdle.start()) return 1;
  // The two wait side by side, the app's 30 s counted from its landing page.
  appIdle.idle(kIdleSeconds * 1000);
  const double appMb = appIdle.residentMb();
  const double minimalMb = minimalIdle.residentMb();
  report("app.idle_rss_mb", appMb, "MiB");
  report("app.minimal_idle_rss_mb", minimalMb, "MiB");
  report("app.idle_rss_ratio", appMb / minimalMb, "x");
  appIdle.stop();
  minimalIdle.stop();
  if (display.display().isEmpty()) return 0;

  // Idle costs, without the render loop's line a frame: on the landing page, then on a signed-in
  // member's chat list (the root screen's first tab), each with its window active and then hidden.
  QProcessEnvironment quiet = env;
  quiet.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("marovine.startup.debug=true"));
  DesktopActions desktop(display.display());
  const auto measureIdle = [&](const char* screen, bool reportHidden) {
    Program resting(marovine, marovineArguments, quiet);
    resting.launch();
    if (!resting.waitFor(kLandingLine)) return false;
    const qint64 pid = resting.processId();
    if (!desktop.activate(pid)) return false;
    resting.idle(kSettleMs);
    ProcessCounters before = ProcessCounters::of(pid);
    resting.idle(kMeasureMs);
    ProcessCounters after = ProcessCounters::of(pid);
    report(qPrintable(QStringLiteral("app.idle_shown_cpu_pct.%1").arg(QLatin1String(screen))),
           100 * (after.cpuSeconds - before.cpuSeconds) * 1000 / kMeasureMs, "%");
    if (!desktop.hide(pid)) return false;
    resting.idle(kSettleMs);
    before = ProcessCounters::of(pid);
    resting.idle(kMeasureMs);
    after = ProcessCounters::of(pid);
    const double wakeups =
        static_cast<double>(after.contextSwitches - before.contextSwitches) * 1000 / kMeasureMs;
    report(
        qPrintable(QStringLiteral("app.idle_hidden_wakeups_per_s.%1").arg(QLatin1String(screen))),
        wakeups, "/s");
    if (reportHidden) report("app.idle_hidden_wakeups_per_s", wakeups, "/s");
    return true;
  };
  if (!measureIdle("landing", false)) return 1;
  // A member signed in for the default profile: its next start opens on the chat list.
  QProcess seed;
  seed.setProcessEnvironment(env);
  seed.start(binDir + QStringLiteral("/marovine-seed-member"),
             {QStringLiteral("--backend"), home.filePath(QStringLiteral("backend.sqlite")),
              QStringLiteral("--profile-dir"),
              home.filePath(QStringLiteral(".local/share/Marovine/profiles/default")),
              QStringLiteral("--email"), QStringLiteral("resting@example.com"),
              QStringLiteral("--password"), QStringLiteral("resting-member-1"),
              QStringLiteral("--username"), QStringLiteral("Resting Member")});
  if (!seed.waitForFinished(kStartLimitMs) || seed.exitCode() != 0) {
    std::fprintf(stderr, "marovine-seed-member failed: %s\n",
                 seed.readAllStandardError().constData());
    return 1;
  }
  if (!measureIdle("chat_list", true)) return 1;
  return 0;
}
