#pragma once

#include <QFunctionPointer>
#include <QString>
#include <memory>
#include <mutex>

class QLibrary;

namespace mrv {

// A library that only a few rarely used features need (the phone-number tables, the HEIF decoder,
// the calendar writer), loaded the first time one of them runs instead of at start-up: linked into
// the app, each would be mapped, relocated and initialised for every member on every start.
// The files sit in lib/marovine/ beside the programs' bin/ folder, in the build tree as installed.
class OnDemandLibrary {
 public:
  // `name` is the file's base name: "marovine_heif" is lib/marovine/libmarovine_heif.so.
  explicit OnDemandLibrary(QString name);
  ~OnDemandLibrary();
  OnDemandLibrary(const OnDemandLibrary&) = delete;
  OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

  // The address of an exported symbol, loading the library on the first call; null when the
  // library or the symbol is missing, with error() saying which. Safe from any thread.
  QFunctionPointer resolve(const char* symbol);
  template <class F>
  F* function(const char* symbol) {
    return reinterpret_cast<F*>(resolve(symbol));
  }
  QString error() const;

  // The folder the libraries are looked for in.
  static QString folder();

 private:
  QString m_name;
  mutable std::mutex m_mutex;
  std::unique_ptr<QLibrary> m_library;
  QString m_error;
};

}  // namespace mrv
