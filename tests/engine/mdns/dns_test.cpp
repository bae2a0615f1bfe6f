/*
 * Feeds the DNS message code well-formed, hand-assembled, broken and random bytes and checks what
 * comes back. One sample reply serves twice: it makes the round trip through serialize and parse,
 * and its bytes are the seed that the random test damages. A failed parse has to return nothing
 * and also leave a reason in the error string, so the tests look at both. The closing tests cover
 * network interfaces instead: which source addresses count as on the link, and when an address
 * prints its interface.
 */
#include "mdns/dns.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tw::mdns::dns {
namespace {

std::vector<std::uint8_t> hexbytes(std::initializer_list<int> b) {
  std::vector<std::uint8_t> v;
  for (int x : b) v.push_back(static_cast<std::uint8_t>(x));
  return v;
}

// The records form a chain: PTR leads from the service type to the instance, SRV and TXT are named
// after the instance, and the SRV target names the host that A and AAAA describe. The names
// therefore share suffixes, which gives compression something to do.
Message sample_response() {
  Message m;
  m.flags = kFlagResponse | kFlagAuthoritative;
  auto type = *parse_name("_tarnwright._udp.local.");
  auto inst = type;
  // A name is a sequence of labels, so putting one in front of the service type yields the
  // instance name.
  inst.insert(inst.begin(), "kitchen-pc-0a3f");
  auto host = *parse_name("kitchen-pc.local.");
  Record ptr;
  ptr.name = type;
  ptr.type = kPtr;
  ptr.ttl = 4500;
  ptr.ptr = inst;
  Record srv;
  srv.name = inst;
  srv.type = kSrv;
  // Set on this record alone, so that the round trip can show the bit surviving here and staying
  // clear on the PTR.
  srv.cache_flush = true;
  srv.ttl = 120;
  srv.srv.port = 6000;
  srv.srv.target = host;
  Record txt;
  txt.name = inst;
  txt.type = kTxt;
  txt.ttl = 4500;
  txt.txt = {"version=0.1.0"};
  Record a;
  a.name = host;
  a.type = kA;
  a.ttl = 120;
  a.address = {192, 168, 1, 20};
  Record aaaa;
  aaaa.name = host;
  aaaa.type = kAaaa;
  aaaa.ttl = 120;
  aaaa.address = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  m.answers = {ptr, srv, txt};
  m.additionals = {a, aaaa};
  return m;
}

TEST(Dns, RoundTripWithCompression) {
  Message m = sample_response();
  auto bytes = serialize(m);
  std::string err;
  auto back = parse(bytes, err);
  ASSERT_TRUE(back) << err;
  ASSERT_EQ(back->answers.size(), 3u);
  ASSERT_EQ(back->additionals.size(), 2u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(back->answers[i].same_data(m.answers[i])) << i;
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(back->additionals[i].same_data(m.additionals[i])) << i;
  EXPECT_TRUE(back->answers[1].cache_flush);
  EXPECT_FALSE(back->answers[0].cache_flush);
  EXPECT_EQ(back->answers[1].srv.port, 6000);
  EXPECT_EQ(name_to_string(back->answers[0].ptr), "kitchen-pc-0a3f._tarnwright._udp.local.");
  // "local" is written once; every later occurrence is a pointer.
  std::string text(bytes.begin(), bytes.end());
  // Searching from the front and from the back lands on the same position only if the text does
  // not repeat, although all five record names end in this label.
  EXPECT_EQ(text.find("local"), text.rfind("local"));
}

TEST(Dns, ParsesHandWrittenCompressedQuery) {
  // Two questions; the second name is "b" followed by a pointer to "local" inside the first.
  auto bytes = hexbytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                         'a',  0x05, 'l',  'o',  'c',  'a',  'l',  0x00, 0x00, 0x01, 0x80, 0x01,  // a.local A, QU
                         0x01, 'b',  0xC0, 0x0E, 0x00, 0x1C, 0x00, 0x01});                        // b.local AAAA
  std::string err;
  // The header fills offsets 0 to 11, so 0x01 'a' sits at 12 and 13 and the length byte of "local"
  // at 14, the 0x0E of the pointer.
  auto m = parse(bytes, err);
  ASSERT_TRUE(m) << err;
  ASSERT_EQ(m->questions.size(), 2u);
  EXPECT_EQ(name_to_string(m->questions[0].name), "a.local.");
  // The class field 0x8001 carries two values: the top bit asks for a unicast reply, and the rest
  // is class 1, which must come back without that bit.
  EXPECT_TRUE(m->questions[0].unicast_response);
  EXPECT_EQ(m->questions[0].klass, kClassIn);
  EXPECT_EQ(name_to_string(m->questions[1].name), "b.local.");
  EXPECT_EQ(m->questions[1].type, kAaaa);
}

TEST(Dns, MalformedMessagesAreRejected) {
  const std::vector<std::uint8_t> header_1q = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  // The question starts at offset 12 (0x0C), right after the header, which is why 0xC0 0x0C there
  // refers to itself.
  auto with = [&](std::initializer_list<int> rest) {
    auto v = header_1q;
    for (int b : rest) v.push_back(static_cast<std::uint8_t>(b));
    return v;
  };
  // Same idea with an answer count of 1. In the rows using it, the two bytes after the TTL of 120
  // are the rdata length.
  auto header_1a = [](std::initializer_list<int> rest) {
    std::vector<std::uint8_t> v = {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (int b : rest) v.push_back(static_cast<std::uint8_t>(b));
    return v;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // Several rows are wrong in one length only. The PTR row declares 1 byte of rdata while its name
  // takes 3, all present in the message, so a check against the message end alone would let it
  // through. In the TXT row a string claims 5 bytes inside a 2-byte record.
  const Case cases[] = {
      {"short header", {0, 0, 0}},
      {"pointer to itself", with({0xC0, 0x0C, 0, 1, 0, 1})},
      {"forward pointer", with({0xC0, 0x20, 0, 1, 0, 1})},
      {"label past end", with({0x05, 'a', 'b'})},
      {"reserved label type", with({0x40, 0, 0, 1, 0, 1})},
      {"missing question type", with({0x01, 'a', 0x00})},
      {"counts larger than the message", {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}},
      {"A record of 3 bytes", header_1a({0x01, 'a', 0x00, 0, 1, 0, 1, 0, 0, 0, 120, 0, 3, 1, 2, 3})},
      {"rdata past end", header_1a({0x01, 'a', 0x00, 0, 1, 0, 1, 0, 0, 0, 120, 0, 9, 1, 2, 3})},
      {"TXT string past record", header_1a({0x01, 'a', 0x00, 0, 16, 0, 1, 0, 0, 0, 120, 0, 2, 5, 'x'})},
      {"PTR name longer than rdata", header_1a({0x01, 'a', 0x00, 0, 12, 0, 1, 0, 0, 0, 120, 0, 1, 1, 'b', 0})},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(parse(c.bytes, err)) << c.name;
    EXPECT_FALSE(err.empty()) << c.name;
  }
  // A name over 255 bytes made of pointers back to long labels.
  std::vector<std::uint8_t> longname = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  // Five labels of 60 characters take 5 * 61 + 1 = 306 bytes. Each label is within the 63-byte
  // limit, so only the total length can cause the refusal.
  for (int i = 0; i < 5; ++i) {
    longname.push_back(60);
    longname.insert(longname.end(), 60, 'x');
  }
  longname.push_back(0);
  longname.insert(longname.end(), {0, 1, 0, 1});
  std::string err;
  EXPECT_FALSE(parse(longname, err));
}

TEST(Dns, RandomAndMutatedInputNeverCrashes) {
  // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
  std::mt19937 rng(2024);
  auto seed = serialize(sample_response());
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::vector<std::uint8_t> b;
    if (i % 2) {
      b = seed;
      // Overwrites 1 to 6 bytes of the valid reply; one time in four the result is then cut to a
      // strictly shorter length, possibly zero.
      for (int f = 0, n = 1 + rng() % 6; f < n; ++f) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
      if (rng() % 4 == 0) b.resize(rng() % b.size());
    } else {
      b.resize(12 + rng() % 600);
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
      // Question and answer counts are held to 0 to 3, since random 16-bit counts would mostly
      // exceed what at most 611 bytes can hold. The other two counts stay random.
      b[4] = 0;
      b[5] = static_cast<std::uint8_t>(rng() % 4);
      b[6] = 0;
      b[7] = static_cast<std::uint8_t>(rng() % 4);
    }
    std::string err;
    auto m = parse(b, err);
    if (m) {
      ++parsed;
      // Whatever parsed can be written again.
      auto again = serialize(*m);
      EXPECT_FALSE(again.empty());
    } else {
      ASSERT_FALSE(err.empty());
    }
  }
  // Without at least one successful parse, the serialize branch above would never have run.
  EXPECT_GT(parsed, 0);
}

TEST(Dns, NamesCompareWithoutCase) {
  // The second spelling also lacks the final dot, so both forms must give the same labels.
  EXPECT_TRUE(name_equal(*parse_name("Kitchen-PC.LOCAL."), *parse_name("kitchen-pc.local")));
  EXPECT_FALSE(parse_name("a..local."));
  EXPECT_FALSE(parse_name(""));
  // One character over the 63-byte label limit.
  EXPECT_FALSE(parse_name(std::string(64, 'a') + ".local."));
}

}  // namespace
}  // namespace tw::mdns::dns

#include "mdns/interfaces.hpp"

namespace tw::mdns {
namespace {

// What counts as the link: the interface's own networks and link-local addresses, nothing routed.
TEST(MdnsLink, SourcesOnTheLinkAreThoseOfItsNetworks) {
  NetInterface eth;
  eth.subnets = {{*IpAddress::parse("192.168.5.10"), 22}, {*IpAddress::parse("fd00:1:2::1"), 64}};
  struct Case {
    const char* source;
    bool on_link;
  };
  const Case cases[] = {
      {"192.168.4.1", true},  {"192.168.7.254", true}, {"192.168.8.1", false},
      {"10.0.0.1", false},    {"169.254.3.4", true},   {"fd00:1:2::99", true},
      {"fd00:1:3::1", false}, {"fe80::1234", true},    {"2001:db8::1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(eth.on_link(*IpAddress::parse(c.source)), c.on_link) << c.source;
}

TEST(MdnsLink, LinkLocalIpv6TextCarriesItsInterface) {
  IpAddress a = *IpAddress::parse("fe80::1");
  a.scope_id = 3;
  EXPECT_EQ(a.to_string(), "fe80::1%3");
  IpAddress global = *IpAddress::parse("fd00::1");
  // Same scope id as above, yet it must not show: a global address means the same host whatever
  // the interface.
  global.scope_id = 3;
  EXPECT_EQ(global.to_string(), "fd00::1");
}

}  // namespace
}  // namespace tw::mdns
