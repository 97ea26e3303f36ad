#pragma once

#include <QString>
#include <QStringList>

namespace mrv::models {

// The names of an enumeration's values, in declaration order, as documents store them.
class EnumDescriptor {
 public:
  // `valueList` is the values' source text, "male, female, secret".
  EnumDescriptor(const char* typeName, const char* valueList);

  const QString& typeName() const { return m_typeName; }
  const QStringList& names() const { return m_names; }
  // -1 when no value has exactly this name.
  int indexOf(const QString& name) const { return static_cast<int>(m_names.indexOf(name)); }

 private:
  QString m_typeName;
  QStringList m_names;
};

}  // namespace mrv::models

// Declares `enum class E { values... }` and its descriptor, found by argument-dependent lookup as
// `enumDescriptor(E{})`. The value names are the stored names, so they keep their stored case.
#define MRV_ENUM(E, ...)                                                     \
  enum class E { __VA_ARGS__ };                                              \
  inline const ::mrv::models::EnumDescriptor& enumDescriptor(E) {            \
    static const ::mrv::models::EnumDescriptor descriptor(#E, #__VA_ARGS__); \
    return descriptor;                                                       \
  }
