/*
 * Builds small content files as byte vectors, so asset tests need few files on disk. KTX2 is
 * written byte by byte, while images, sound and models go through stb_image_write, libvorbis and
 * tinygltf; the font is read from the system. Builders throw std::runtime_error where they check
 * for failure. FixtureTable stores such files by path and exposes them as an embedded table that
 * points into its own storage.
 */
#include "engine/asset/fixtures.hpp"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <vorbis/vorbisenc.h>
#include <zstd.h>
#include "asset/tinygltf.hpp"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace tw::asset::testing {

Bytes bytes_of(std::string_view t) { return Bytes(t.begin(), t.end()); }

namespace {
// Emits the low byte first by shifting, so the result is little-endian whatever the host's byte
// order.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void put64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
// Overwrites eight bytes already written; at + 8 must not exceed the size of b.
void patch64(Bytes& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
// Output callback for stb_image_write, with ctx carrying the target vector. It appends because a
// writer may deliver one file in several calls.
void write_cb(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  auto* p = static_cast<std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}
}  // namespace

Bytes make_ktx2(std::uint32_t w, std::uint32_t h, std::uint32_t levels, std::uint32_t faces, bool srgb, bool zstd) {
  Bytes b = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
  // The decoder tests expect 43 to read back as Rgba8Srgb and 37 as Rgba8Unorm.
  put32(b, srgb ? 43 : 37);
  put32(b, 1);
  put32(b, w);
  put32(b, h);
  put32(b, 0);
  put32(b, 0);
  put32(b, faces);
  put32(b, levels);
  put32(b, zstd ? 2 : 0);
  for (int i = 0; i < 4; ++i) put32(b, 0);  // dfd, kvd offsets and lengths
  put64(b, 0);
  put64(b, 0);  // sgd
  // The level index starts here, at byte 80: 12 of identifier, 36 of header words, 16 of zero
  // words and 16 for the two 64-bit zeros.
  std::size_t index_at = b.size();
  std::vector<Bytes> payloads;
  for (std::uint32_t l = 0; l < levels; ++l) {
    // Each side halves per level but stays at least 1. For 8 x 2, level 2 is 2 x 1 because 2 >> 2
    // would give 0, so it takes 8 bytes a face.
    std::size_t raw = std::size_t(std::max(1u, w >> l)) * std::max(1u, h >> l) * 4 * faces;
    Bytes level(raw, std::uint8_t(l + 1));
    if (zstd) {
      // The buffer starts at the worst-case size and is then cut to the length the compressor
      // returned, so the index records the true packed size.
      Bytes packed(ZSTD_compressBound(raw));
      packed.resize(ZSTD_compress(packed.data(), packed.size(), level.data(), raw, 3));
      payloads.push_back(std::move(packed));
    } else {
      payloads.push_back(std::move(level));
    }
    // The offset is written as zero for now, since payloads start only after the whole index. An
    // entry is three 64-bit values: offset, stored size and unpacked size.
    put64(b, 0);
    put64(b, payloads.back().size());
    put64(b, raw);
  }
  // Fills in each offset just before its payload is appended, when b.size() is exactly where it
  // will start. With one level that is 80 + 24 = 104. The 24 must match the entry size above.
  for (std::uint32_t l = 0; l < levels; ++l) {
    patch64(b, index_at + l * 24, b.size());
    b.insert(b.end(), payloads[l].begin(), payloads[l].end());
  }
  return b;
}

Bytes make_png(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 200);
  Bytes out;
  stbi_write_png_to_func(write_cb, &out, w, h, 4, px.data(), w * 4);
  return out;
}

Bytes make_tga(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 100);
  Bytes out;
  stbi_write_tga_to_func(write_cb, &out, w, h, 4, px.data());
  return out;
}

Bytes make_hdr(int w, int h) {
  std::vector<float> px(std::size_t(w) * h * 3, 0.5f);
  Bytes out;
  stbi_write_hdr_to_func(write_cb, &out, w, h, 3, px.data());
  return out;
}

// Runs the whole libvorbis encoder in memory: three header packets, then one buffer of samples cut
// into blocks, each block into packets, and packets into Ogg pages collected in out.
Bytes make_ogg(int frames, int rate, int channels) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.1f) != 0) throw std::runtime_error("vorbis init");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);
  Bytes out;
  // A forced flush emits a page even if it is only partly filled; the unforced form waits until
  // enough data has gathered. Both loop, as several pages may be ready.
  auto flush = [&](bool force) {
    ogg_page og;
    while (force ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
      out.insert(out.end(), og.header, og.header + og.header_len);
      out.insert(out.end(), og.body, og.body + og.body_len);
    }
  };
  ogg_packet hdr, comm, code;
  vorbis_analysis_headerout(&vd, &vc, &hdr, &comm, &code);
  ogg_stream_packetin(&os, &hdr);
  ogg_stream_packetin(&os, &comm);
  ogg_stream_packetin(&os, &code);
  // Vorbis requires audio to begin on a fresh page, so the headers are forced out before any
  // sample is encoded.
  flush(true);
  float** buf = vorbis_analysis_buffer(&vd, frames);
  // Writes a sawtooth that repeats every 100 samples, the same in each channel: i % 100 = 0 gives
  // -0.25 and 99 gives 0.245.
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i) buf[c][i] = 0.25f * float((i % 100) - 50) / 50.0f;
  vorbis_analysis_wrote(&vd, frames);
  // A count of zero marks the end of the stream, which lets the encoder release its last blocks
  // and flag the final packet.
  vorbis_analysis_wrote(&vd, 0);
  ogg_packet op;
  while (vorbis_analysis_blockout(&vd, &vb) == 1) {
    vorbis_analysis(&vb, nullptr);
    vorbis_bitrate_addblock(&vb);
    while (vorbis_bitrate_flushpacket(&vd, &op)) {
      ogg_stream_packetin(&os, &op);
      flush(false);
    }
  }
  flush(true);
  // Teardown runs from the dependent objects to those they refer to: the block before the DSP
  // state, and the info last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

Bytes make_ttf() {
  // Tests that use this need the font installed at this path; without it they stop with the
  // exception below.
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!in) throw std::runtime_error("DejaVuSans.ttf is not installed");
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  return Bytes(s.begin(), s.end());
}

// All scenes share one node, which has one triangle mesh, and all animations share one pair of
// accessors, so the counts change the lists of a model but hardly its binary data.
Bytes make_glb(int scenes, int materials, int animations, const std::string& image_uri) {
  tinygltf::Model m;
  m.asset.version = "2.0";
  tinygltf::Buffer buf;
  float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  float times[2] = {0, 1};
  float trans[6] = {0, 0, 0, 0, 1, 0};
  // Returns the offset at which the data starts. The three arrays land at 0, 36 and 44, for 68
  // bytes in total, each aligned for floats.
  auto append = [&](const void* p, std::size_t n) {
    std::size_t at = buf.data.size();
    auto* c = static_cast<const unsigned char*>(p);
    buf.data.insert(buf.data.end(), c, c + n);
    return at;
  };
  std::size_t tri_at = append(tri, sizeof tri), times_at = append(times, sizeof times),
              trans_at = append(trans, sizeof trans);
  // Copies the buffer into the model, so later calls to append would not reach the file.
  m.buffers.push_back(buf);
  auto view = [&](std::size_t off, std::size_t len) {
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = off;
    v.byteLength = len;
    m.bufferViews.push_back(v);
    return int(m.bufferViews.size() - 1);
  };
  // The minimum and maximum are not computed from the data; they must be changed together with the
  // arrays above. glTF requires them for positions and for animation times.
  auto accessor = [&](int v, int count, int type, std::vector<double> mn, std::vector<double> mx) {
    tinygltf::Accessor a;
    a.bufferView = v;
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.count = std::size_t(count);
    a.type = type;
    a.minValues = std::move(mn);
    a.maxValues = std::move(mx);
    m.accessors.push_back(a);
    return int(m.accessors.size() - 1);
  };
  int pos = accessor(view(tri_at, sizeof tri), 3, TINYGLTF_TYPE_VEC3, {0, 0, 0}, {1, 1, 0});
  int tim = accessor(view(times_at, sizeof times), 2, TINYGLTF_TYPE_SCALAR, {0}, {1});
  int trn = accessor(view(trans_at, sizeof trans), 2, TINYGLTF_TYPE_VEC3, {0, 0, 0}, {0, 1, 0});
  for (int i = 0; i < materials; ++i) {
    tinygltf::Material mat;
    mat.name = "material" + std::to_string(i);
    m.materials.push_back(mat);
  }
  tinygltf::Mesh mesh;
  tinygltf::Primitive prim;
  prim.attributes["POSITION"] = pos;
  // -1 is tinygltf's value for no reference; index 0 would dangle in a model without materials.
  prim.material = materials > 0 ? 0 : -1;
  prim.mode = TINYGLTF_MODE_TRIANGLES;
  mesh.primitives.push_back(prim);
  m.meshes.push_back(mesh);
  tinygltf::Node node;
  node.name = "root";
  node.mesh = 0;
  node.extras = tinygltf::Value(tinygltf::Value::Object{{"kind", tinygltf::Value(std::string("fixture"))}});
  m.nodes.push_back(node);
  for (int s = 0; s < scenes; ++s) {
    tinygltf::Scene sc;
    sc.name = "scene" + std::to_string(s);
    sc.nodes.push_back(0);
    m.scenes.push_back(sc);
  }
  m.defaultScene = scenes > 0 ? 0 : -1;
  // Each animation moves the root node from y = 0 to y = 1 within one second.
  for (int a = 0; a < animations; ++a) {
    tinygltf::Animation an;
    an.name = "anim" + std::to_string(a);
    tinygltf::AnimationSampler smp;
    smp.input = tim;
    smp.output = trn;
    smp.interpolation = "LINEAR";
    an.samplers.push_back(smp);
    tinygltf::AnimationChannel ch;
    ch.sampler = 0;
    ch.target_node = 0;
    ch.target_path = "translation";
    an.channels.push_back(ch);
    m.animations.push_back(an);
  }
  // Only the URI is stored, so whoever loads the model has to find the image as a separate file.
  if (!image_uri.empty()) {
    tinygltf::Image im;
    im.uri = image_uri;
    im.mimeType = "image/ktx2";
    m.images.push_back(im);
  }
  tinygltf::TinyGLTF w;
  std::ostringstream out;
  // The last two arguments turn pretty printing off and the binary container on.
  if (!w.WriteGltfSceneToStream(&m, out, false, true)) throw std::runtime_error("glb write failed");
  std::string s = out.str();
  return Bytes(s.begin(), s.end());
}

void FixtureTable::add_placeholder(const std::string& path) {
  // The length test comes first, as the subtraction would wrap around for a path shorter than the
  // ending.
  auto ends = [&](std::string_view e) {
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".ktx2")) return add(path, make_ktx2(4, 4));
  if (ends(".png")) return add(path, make_png(4, 4));
  if (ends(".tga")) return add(path, make_tga(4, 4));
  if (ends(".hdr")) return add(path, make_hdr(4, 4));
  if (ends(".ogg")) return add(path, make_ogg(480));
  if (ends(".ttf")) return add(path, make_ttf());
  if (ends(".glb")) return add(path, make_glb(1, 1, 6));
  if (ends(".ron")) return add(path, std::string_view("()"));
  if (ends(".json")) return add(path, std::string_view("{}"));
  if (ends(".csv")) return add(path, std::string_view("a,b\n1,2\n"));
  throw std::runtime_error("no placeholder for " + path);
}

// Entries point at the keys and bytes held in files_ and the table at entries_, so it is usable
// only while this object lives. Adding a new path leaves existing pointers valid, because map
// nodes do not move, but replacing the bytes of a path breaks the entry for it. Another call
// rebuilds entries_ and so affects tables handed out earlier.
EmbeddedTable FixtureTable::table() {
  entries_.clear();
  for (const auto& [p, b] : files_) entries_.push_back(EmbeddedEntry{p.c_str(), b.data(), b.size()});
  return EmbeddedTable{entries_.data(), entries_.size()};
}

}  // namespace tw::asset::testing
