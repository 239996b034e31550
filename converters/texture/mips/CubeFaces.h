// The geometry of a cube map's faces, in the order the formats store them (+X, -X, +Y, -Y, +Z,
// -Z), each seen from the cube's centre with s to the right and t downwards (the convention of
// Direct3D, Vulkan and OpenGL cube maps): directions of face points, and the face point of a
// direction.
#pragma once

struct CubeDirection {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct CubeFacePoint {
  unsigned face = 0;
  double s = 0.0;  // -1 at the face's left edge, 1 at its right
  double t = 0.0;  // -1 at the top, 1 at the bottom
};

/// The direction (not normalised) of the point (s, t) of the plane of `face` (0 to 5); points
/// with s or t outside [-1, 1] lie on the face's plane beyond its edges.
CubeDirection DirectionOf(unsigned face, double s, double t);

/// The face a direction (not all zero) meets, and the point it meets it at.
CubeFacePoint FacePointOf(const CubeDirection& direction);
