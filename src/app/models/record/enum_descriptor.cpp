/*
 * Splits an enumeration's value list into trimmed names, whose positions are the indexes that
 * indexOf returns.
 */
#include "app/models/record/enum_descriptor.h"

namespace mrv::models {

EnumDescriptor::EnumDescriptor(const char* typeName, const char* valueList)
    : m_typeName(QString::fromLatin1(typeName)) {
  for (const QString& name :
       QString::fromLatin1(valueList).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    m_names.append(name.trimmed());
  }
}

}  // namespace mrv::models
