// A converter from a plug-in, and the compile object it creates per file list or worker.
#pragma once

#include <cstdint>

#include "IConfig.h"
#include "IRCLog.h"

enum PlatformIndex : int32_t {
  ePlatformUnknown = 0,
  ePlatformPC = 1,
  ePlatformXBOX = 2,
  ePlatformPS2 = 3,
  ePlatformGameCube = 4,
};

struct ConvertContext;

struct ICompiler {
  /// Called once when its file list is done.
  virtual void Release() = 0;
  /// Converts the file the context names; false when it could not.
  virtual bool Process(ConvertContext& context) = 0;
  /// Sets context.outputFileName (no folder) before the up-to-date test.
  virtual void NameOutputFile(ConvertContext& context) = 0;

 protected:
  ~ICompiler() = default;
};

struct IConvertor {
  /// Called once after the run; the converter ends itself.
  virtual void Release() = 0;
  /// Once per file list, before any file; `exeFolder` ends in a separator.
  virtual void Init(IConfig* runConfig, IRCLog* log, const char* exeFolder) = 0;
  /// Once per file list, after its compile objects were released.
  virtual void DeInit() = 0;
  /// A new compile object, owned by the caller (ended with Release).
  virtual ICompiler* CreateCompiler() = 0;
  /// False keeps the run on one thread.
  virtual bool SupportsMultiThreading() = 0;
  virtual int GetNumPlatforms() = 0;
  /// A platform from 0 to 4.
  virtual PlatformIndex GetPlatform(int index) = 0;
  virtual int GetNumExt() = 0;
  /// An extension without dot, matched without regard to case.
  virtual const char* GetExt(int index) = 0;
  /// Seconds since 1970, 0 for none; read once at registration.
  virtual uint32_t GetTimestamp() = 0;

 protected:
  ~IConvertor() = default;
};
