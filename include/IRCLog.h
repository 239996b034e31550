// The log interface shared by the compiler and its converters. Slot order is part of the
// plug-in contract; reserved slots keep their places.
#pragma once

#include <cstdarg>
#include <cstdint>

#if defined(__GNUC__)
#define RC_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define RC_PRINTF_FORMAT(formatIndex, firstArg)
#endif

enum ELogMessageType { eMessage = 0, eWarning = 1, eError = 2 };

struct IMiniLog {
  /// Formats (printf rules, 16384 bytes at most) and writes the text line by line.
  virtual void LogV(int type, const char* format, va_list args) = 0;
  virtual ~IMiniLog() {}
  virtual void Log(const char* format, ...) RC_PRINTF_FORMAT(2, 3) {
    va_list args;
    va_start(args, format);
    LogV(eMessage, format, args);
    va_end(args);
  }
  virtual void LogWarning(const char* format, ...) RC_PRINTF_FORMAT(2, 3) {
    va_list args;
    va_start(args, format);
    LogV(eWarning, format, args);
    va_end(args);
  }
  virtual void LogError(const char* format, ...) RC_PRINTF_FORMAT(2, 3) {
    va_list args;
    va_start(args, format);
    LogV(eError, format, args);
    va_end(args);
  }
};

struct ILog : IMiniLog {
  virtual void Reserved5() {}
  virtual bool Reserved6(intptr_t) { return true; }
  /// Name of the log's destination.
  virtual const char* GetOutputName() { return "stdout"; }
  virtual void Reserved8(const char* format, ...) RC_PRINTF_FORMAT(2, 3) {
    va_list args;
    va_start(args, format);
    LogV(eMessage, format, args);
    va_end(args);
  }
  virtual void Reserved9(const char* format, ...) RC_PRINTF_FORMAT(2, 3) {
    va_list args;
    va_start(args, format);
    LogV(eMessage, format, args);
    va_end(args);
  }
  virtual void Reserved10(const char* format, ...) RC_PRINTF_FORMAT(2, 3) {
    va_list args;
    va_start(args, format);
    LogV(eMessage, format, args);
    va_end(args);
  }
  virtual void Reserved11(const char* format, ...) RC_PRINTF_FORMAT(2, 3) {
    va_list args;
    va_start(args, format);
    LogV(eMessage, format, args);
    va_end(args);
  }
  virtual void Reserved12() {}
  virtual void Reserved13() {}
  virtual void Reserved14() {}
  virtual void Reserved15() {}
  virtual void Reserved16(intptr_t) {}
  virtual int Reserved17() { return 5; }
};

struct IRCLog : ILog {
  virtual void Reserved18(intptr_t) = 0;
  virtual void Reserved19(intptr_t) = 0;
  /// Writes one line (no line break inside) of message type `type`.
  virtual void LogLine(int type, const char* text) = 0;
  virtual void Reserved21(intptr_t) {}
  virtual void Reserved22(intptr_t) {}
};
