#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <typeinfo>

namespace mrv {

// A route value: the route's name and its argument record, if it has one. Routes have no paths,
// query parameters or fragments; navigation is always by value. Two values with the same name and
// no arguments are interchangeable.
class PageRoute {
 public:
  explicit PageRoute(QString name) : m_name(std::move(name)) {}
  template <class Args>
  PageRoute(QString name, Args args)
      : m_name(std::move(name)),
        m_args(std::make_shared<const Args>(std::move(args))),
        m_argsType(&typeid(Args)),
        m_argsText(
            [](const void* stored) { return static_cast<const Args*>(stored)->toString(); }) {}

  const QString& name() const { return m_name; }
  bool hasArgs() const { return m_args != nullptr; }
  // The argument record when it is of type Args; null otherwise.
  template <class Args>
  const Args* argsAs() const {
    return m_argsType && *m_argsType == typeid(Args) ? static_cast<const Args*>(m_args.get())
                                                     : nullptr;
  }
  // The argument record's debug text, or "null" for a route without one.
  QString argsText() const { return m_args ? m_argsText(m_args.get()) : QStringLiteral("null"); }

 private:
  QString m_name;
  std::shared_ptr<const void> m_args;
  const std::type_info* m_argsType = nullptr;
  QString (*m_argsText)(const void*) = nullptr;
};

}  // namespace mrv
