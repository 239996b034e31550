#include "ModelWire.h"

#include <cstring>
#include <type_traits>

namespace {

class Writer {
 public:
  template <typename T>
  bool Plain(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
    return true;
  }
  template <typename T>
  void Array(const std::vector<T>& values) {
    Plain(uint64_t(values.size()));
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    bytes.insert(bytes.end(), p, p + values.size() * sizeof(T));
  }
  void Text(const std::string& text) { Array(std::vector<char>(text.begin(), text.end())); }
  void Texts(const std::vector<std::string>& texts) {
    Plain(uint64_t(texts.size()));
    for (const std::string& text : texts) Text(text);
  }
  std::vector<uint8_t> bytes;
};

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes(bytes) {}
  template <typename T>
  bool Plain(T& value) {
    if (bytes.size() - at < sizeof value) return false;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    at += sizeof value;
    return true;
  }
  template <typename T>
  bool Array(std::vector<T>& values) {
    uint64_t count = 0;
    if (!Plain(count) || count > (bytes.size() - at) / sizeof(T)) return false;
    values.resize(count);
    if (count != 0) std::memcpy(values.data(), bytes.data() + at, count * sizeof(T));
    at += count * sizeof(T);
    return true;
  }
  bool Text(std::string& text) {
    std::vector<char> characters;
    if (!Array(characters)) return false;
    text.assign(characters.begin(), characters.end());
    return true;
  }
  bool Texts(std::vector<std::string>& texts) {
    uint64_t count = 0;
    if (!Plain(count) || count > bytes.size() - at) return false;
    texts.resize(count);
    for (std::string& text : texts) {
      if (!Text(text)) return false;
    }
    return true;
  }
  bool AtEnd() const { return at == bytes.size(); }

 private:
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
};

template <typename Stream, typename Slot>
bool Slots(Stream& stream, Slot& material) {
  return stream.Plain(material.baseColorTexture) && stream.Plain(material.metallicRoughnessTexture) &&
         stream.Plain(material.normalTexture) && stream.Plain(material.occlusionTexture) &&
         stream.Plain(material.emissiveTexture);
}

// The bytes a Writer would write, counted, so the encoding is written into one allocation.
class Counter {
 public:
  template <typename T>
  bool Plain(const T& value) {
    bytes += sizeof value;
    return true;
  }
  template <typename T>
  void Array(const std::vector<T>& values) {
    bytes += sizeof(uint64_t) + values.size() * sizeof(T);
  }
  void Text(const std::string& text) { bytes += sizeof(uint64_t) + text.size(); }
  void Texts(const std::vector<std::string>& texts) {
    bytes += sizeof(uint64_t);
    for (const std::string& text : texts) Text(text);
  }
  size_t bytes = 0;
};

template <typename Stream>
void Encode(const ImportOutcome& outcome, Stream& out) {
  out.Plain(uint8_t(outcome.ok));
  out.Text(outcome.error);
  out.Texts(outcome.filesRead);
  out.Plain(outcome.bytesRead);
  const MeshModel& model = outcome.model;
  out.Plain(uint64_t(model.primitives.size()));
  for (const MeshPrimitive& p : model.primitives) {
    out.Plain(p.material);
    for (const std::vector<float>* stream : {&p.positions, &p.normals, &p.tangents, &p.uv0, &p.uv1, &p.colors}) out.Array(*stream);
    out.Array(p.indices);
    out.Plain(uint64_t(p.importedVertices));
    out.Array(p.joints);
    out.Array(p.weights);
    out.Plain(uint64_t(p.targets.size()));
    for (const MeshMorphTarget& target : p.targets) {
      out.Array(target.positions);
      out.Array(target.normals);
      out.Array(target.tangents);
    }
  }
  out.Plain(uint64_t(model.materials.size()));
  for (const MeshMaterial& m : model.materials) {
    out.Text(m.name);
    out.Plain(m.baseColor);
    out.Plain(m.metallic);
    out.Plain(m.roughness);
    out.Plain(m.emissive);
    out.Plain(uint8_t(m.doubleSided));
    out.Plain(uint8_t(m.blend));
    out.Plain(uint8_t(m.unlit));
    Slots(out, m);
  }
  out.Plain(uint64_t(model.images.size()));
  for (const MeshImage& image : model.images) {
    out.Text(image.uri);
    out.Array(image.embedded);
    out.Text(image.mimeType);
  }
  out.Plain(uint64_t(model.meshes.size()));
  for (const MeshGroup& mesh : model.meshes) {
    out.Text(mesh.name);
    out.Array(mesh.primitives);
  }
  out.Plain(uint64_t(model.nodes.size()));
  for (const MeshNode& node : model.nodes) {
    out.Text(node.name);
    out.Plain(node.matrix);
    out.Plain(node.translation);
    out.Plain(node.rotation);
    out.Plain(node.scale);
    out.Array(node.children);
    out.Plain(node.mesh);
    out.Plain(node.skin);
    out.Array(node.weights);
  }
  out.Array(model.roots);
  out.Plain(uint64_t(model.skins.size()));
  for (const MeshSkin& skin : model.skins) {
    out.Array(skin.joints);
    out.Array(skin.inverseBindMatrices);
  }
  out.Plain(uint64_t(model.animations.size()));
  for (const MeshAnimation& animation : model.animations) {
    out.Text(animation.name);
    out.Plain(uint64_t(animation.channels.size()));
    for (const MeshChannel& channel : animation.channels) {
      out.Plain(channel.node);
      out.Plain(channel.path);
      out.Plain(uint8_t(channel.step));
      out.Array(channel.times);
      out.Array(channel.values);
    }
  }
  out.Texts(model.warnings);
}

}  // namespace

std::vector<uint8_t> EncodeOutcome(const ImportOutcome& outcome) {
  Counter counter;
  Encode(outcome, counter);
  Writer out;
  out.bytes.reserve(counter.bytes);
  Encode(outcome, out);
  return std::move(out.bytes);
}

bool DecodeOutcome(const std::vector<uint8_t>& bytes, ImportOutcome& outcome) {
  Reader in(bytes);
  outcome = ImportOutcome();
  uint8_t flag = 0;
  if (!in.Plain(flag) || !in.Text(outcome.error) || !in.Texts(outcome.filesRead) || !in.Plain(outcome.bytesRead)) return false;
  outcome.ok = flag != 0;
  MeshModel& model = outcome.model;
  uint64_t count = 0;
  if (!in.Plain(count) || count > bytes.size()) return false;
  model.primitives.resize(count);
  for (MeshPrimitive& p : model.primitives) {
    if (!in.Plain(p.material)) return false;
    for (std::vector<float>* stream : {&p.positions, &p.normals, &p.tangents, &p.uv0, &p.uv1, &p.colors}) {
      if (!in.Array(*stream)) return false;
    }
    uint64_t imported = 0, targets = 0;
    if (!in.Array(p.indices) || !in.Plain(imported) || !in.Array(p.joints) || !in.Array(p.weights) || !in.Plain(targets) ||
        targets > bytes.size()) {
      return false;
    }
    p.importedVertices = size_t(imported);
    p.targets.resize(targets);
    for (MeshMorphTarget& target : p.targets) {
      if (!in.Array(target.positions) || !in.Array(target.normals) || !in.Array(target.tangents)) return false;
    }
  }
  if (!in.Plain(count) || count > bytes.size()) return false;
  model.materials.resize(count);
  for (MeshMaterial& m : model.materials) {
    uint8_t doubleSided = 0, blend = 0, unlit = 0;
    if (!in.Text(m.name) || !in.Plain(m.baseColor) || !in.Plain(m.metallic) || !in.Plain(m.roughness) ||
        !in.Plain(m.emissive) || !in.Plain(doubleSided) || !in.Plain(blend) || !in.Plain(unlit) || !Slots(in, m)) {
      return false;
    }
    m.doubleSided = doubleSided != 0;
    m.blend = blend != 0;
    m.unlit = unlit != 0;
  }
  if (!in.Plain(count) || count > bytes.size()) return false;
  model.images.resize(count);
  for (MeshImage& image : model.images) {
    if (!in.Text(image.uri) || !in.Array(image.embedded) || !in.Text(image.mimeType)) return false;
  }
  if (!in.Plain(count) || count > bytes.size()) return false;
  model.meshes.resize(count);
  for (MeshGroup& mesh : model.meshes) {
    if (!in.Text(mesh.name) || !in.Array(mesh.primitives)) return false;
  }
  if (!in.Plain(count) || count > bytes.size()) return false;
  model.nodes.resize(count);
  for (MeshNode& node : model.nodes) {
    if (!in.Text(node.name) || !in.Plain(node.matrix) || !in.Plain(node.translation) || !in.Plain(node.rotation) ||
        !in.Plain(node.scale) || !in.Array(node.children) || !in.Plain(node.mesh) || !in.Plain(node.skin) ||
        !in.Array(node.weights)) {
      return false;
    }
  }
  if (!in.Array(model.roots) || !in.Plain(count) || count > bytes.size()) return false;
  model.skins.resize(count);
  for (MeshSkin& skin : model.skins) {
    if (!in.Array(skin.joints) || !in.Array(skin.inverseBindMatrices)) return false;
  }
  if (!in.Plain(count) || count > bytes.size()) return false;
  model.animations.resize(count);
  for (MeshAnimation& animation : model.animations) {
    if (!in.Text(animation.name) || !in.Plain(count) || count > bytes.size()) return false;
    animation.channels.resize(count);
    for (MeshChannel& channel : animation.channels) {
      uint8_t step = 0;
      if (!in.Plain(channel.node) || !in.Plain(channel.path) || !in.Plain(step) || !in.Array(channel.times) ||
          !in.Array(channel.values)) {
        return false;
      }
      channel.step = step != 0;
    }
  }
  return in.Texts(model.warnings) && in.AtEnd();
}
