// Where cached objects live: names "ac/<key>" (manifests) and "cas/<sha256>" (output bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "system/Disk.h"

/// Corrupt: the store answered with what cannot be the object (a body over the size asked for).
/// Refused: the store answers but will not take a write (HTTP 401, 403, 405; a folder that
/// cannot be written).
enum class StoreResult { Ok, Missing, Fault, Corrupt, Refused };

/// How to reach an HTTP store: credentials (a bearer token, or a user and password for basic
/// authentication; a user part in the URL is used where neither is given) and the certificate
/// authorities of an https server (empty: the system's).
struct StoreAccess {
  std::string token;
  std::string user;
  std::string password;
  std::string caFile;
};

class CacheStore {
 public:
  virtual ~CacheStore() = default;
  /// Reads object `name`, which is `limit` bytes at most: a longer body is Corrupt, checked while
  /// it arrives so that a hostile answer costs no more than `limit`. Missing when the store does
  /// not hold it, Fault (with `why`) when the store cannot answer. Safe from any thread.
  virtual StoreResult Get(const std::string& name, uint64_t limit, std::string& bytes,
                          std::string& why) = 0;
  /// Stores object `name`; Ok, Refused or Fault (with `why`). Safe from any thread.
  virtual StoreResult Put(const std::string& name, const std::string& bytes, std::string& why) = 0;
  /// The objects of a hit were used now (a store that evicts keeps them longest).
  virtual void Used(const std::string& /*name*/) {}
  /// Called once before a run writes: what killed writers left behind goes.
  virtual void PrepareForWriting() {}
  /// Called once after a run wrote: least recently used objects go until at most `maxBytes`
  /// remain (0: no cap). Only a store that holds its own files does anything.
  virtual void Trim(uint64_t /*maxBytes*/) {}
};

/// An HTTP store for "http://host:port/prefix" (or https), else a folder store on `disk`.
std::unique_ptr<CacheStore> OpenCacheStore(const std::string& where, Disk& disk,
                                           const StoreAccess& access = {});

/// Whether `where` names an HTTP store.
bool IsHttpStore(const std::string& where);
