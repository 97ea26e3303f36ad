// The yardstick of the app benchmarks: the smallest Qt Quick program that shows a window with a
// text, as a new project's template makes it.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(R"(
import QtQuick

Window {
    width: 430
    height: 880
    visible: true
    title: "Minimal"
    color: "white"

    Text {
        anchors.centerIn: parent
        text: "Hello"
    }
}
)");
  if (engine.rootObjects().isEmpty()) return 1;
  return QGuiApplication::exec();
}
