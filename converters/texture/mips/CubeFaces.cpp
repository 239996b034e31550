#include "mips/CubeFaces.h"

#include <cmath>

CubeDirection DirectionOf(unsigned face, double s, double t) {
  switch (face) {
    case 0: return {1.0, -t, -s};
    case 1: return {-1.0, -t, s};
    case 2: return {s, 1.0, t};
    case 3: return {s, -1.0, -t};
    case 4: return {s, -t, 1.0};
    default: return {-s, -t, -1.0};
  }
}

CubeFacePoint FacePointOf(const CubeDirection& d) {
  const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  CubeFacePoint point;
  if (ax >= ay && ax >= az) {
    point.face = d.x >= 0.0 ? 0 : 1;
    point.s = (d.x >= 0.0 ? -d.z : d.z) / ax;
    point.t = -d.y / ax;
  } else if (ay >= az) {
    point.face = d.y >= 0.0 ? 2 : 3;
    point.s = d.x / ay;
    point.t = (d.y >= 0.0 ? d.z : -d.z) / ay;
  } else {
    point.face = d.z >= 0.0 ? 4 : 5;
    point.s = (d.z >= 0.0 ? d.x : -d.x) / az;
    point.t = -d.y / az;
  }
  return point;
}
