// Names of functions from the executable's own symbol table, for system and plug-in names in messages.
#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace tw::ecs::detail {

namespace {
// One function of the executable; addr is its run-time address, with the load bias already added,
// so it compares directly with a function pointer.
struct Sym {
  std::uintptr_t addr;
  std::size_t size;
  std::string name;
};

// The distance between the addresses written in the ELF file and those in memory. It is 0 for an
// executable linked at a fixed address and varies per run for a position-independent one.
std::uintptr_t main_load_bias() {
  std::uintptr_t bias = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        *static_cast<std::uintptr_t*>(out) = info->dlpi_addr;
        return 1;  // the first entry is the executable
      },
      &bias);
  return bias;
}

// Maps the executable and copies out its function symbols, sorted by address. Failure to open or
// map it, or a file without a symbol table (a stripped one), gives an empty list, not an error.
std::vector<Sym> load_symbols() {
  std::vector<Sym> out;
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
    ::close(fd);
    return out;
  }
  const std::size_t size = std::size_t(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return out;
  const auto* base = static_cast<const unsigned char*>(map);
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  // Compares by subtraction because off + len could wrap around in 64 bits and pass.
  auto in_file = [&](std::uint64_t off, std::uint64_t len) { return off <= size && len <= size - off; };
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
      eh->e_shentsize == sizeof(Elf64_Shdr) && in_file(eh->e_shoff, std::uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr))) {
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    const std::uintptr_t bias = main_load_bias();
    for (unsigned i = 0; i < eh->e_shnum; ++i) {
      // For a symbol table, sh_link is the section index of the string table that holds its names.
      if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum) continue;
      const Elf64_Shdr& strs = sh[sh[i].sh_link];
      if (!in_file(sh[i].sh_offset, sh[i].sh_size) || !in_file(strs.sh_offset, strs.sh_size)) continue;
      const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
      const char* names = reinterpret_cast<const char*>(base + strs.sh_offset);
      std::size_t n = sh[i].sh_size / sizeof(Elf64_Sym);
      for (std::size_t k = 0; k < n; ++k) {
        // A zero st_value marks a function that is not defined in this file, so it has no address
        // to look up.
        if (ELF64_ST_TYPE(syms[k].st_info) != STT_FUNC || !syms[k].st_value || syms[k].st_name >= strs.sh_size)
          continue;
        const char* nm = names + syms[k].st_name;
        // The length stops at the end of the string table even if the last name has no terminator.
        std::size_t len = strnlen(nm, strs.sh_size - syms[k].st_name);
        // The name is copied because the mapping goes away before the list is returned.
        out.push_back({bias + syms[k].st_value, std::max<std::size_t>(syms[k].st_size, 1), std::string(nm, len)});
      }
    }
  }
  ::munmap(map, size);
  std::sort(out.begin(), out.end(), [](const Sym& a, const Sym& b) { return a.addr < b.addr; });
  return out;
}

// "ns::fn(args) const" -> "ns::fn"; keeps "(anonymous namespace)".
std::string strip_params(std::string s) {
  // Parentheses inside template arguments do not end the name: in "f<void (int)>(int)" the first
  // one is at depth 1 and the cut falls at the second, leaving "f<void (int)>".
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') ++depth;
    if (s[i] == '>') --depth;
    if (s[i] == '(' && depth == 0) {
      if (s.compare(i, 21, "(anonymous namespace)") == 0) {
        // 20 here and the loop's own increment step over all 21 characters.
        i += 20;
        continue;
      }
      return s.substr(0, i);
    }
  }
  return s;
}
}  // namespace

// Demangled name of the function at `fn` without parameters; empty when not found.
std::string symbol_name(const void* fn) {
  static std::once_flag once;
  static std::vector<Sym> table;
  // The file is read on the first look-up only; concurrent first callers wait until the table is
  // ready.
  std::call_once(once, [] { table = load_symbols(); });
  auto addr = reinterpret_cast<std::uintptr_t>(fn);
  auto it =
      std::upper_bound(table.begin(), table.end(), addr, [](std::uintptr_t a, const Sym& s) { return a < s.addr; });
  if (it == table.begin()) return {};
  // upper_bound gives the first symbol past addr, so the one before it is the candidate. With
  // symbols at 0x100 and 0x200, 0x200 finds the second, while 0x210 steps back to it and is
  // refused below as not its start.
  --it;
  if (addr != it->addr) return {};
  int status = 0;
  char* dem = abi::__cxa_demangle(it->name.c_str(), nullptr, nullptr, &status);
  // A name that is not a mangled C++ one, such as main, fails to demangle and is used as it
  // stands. The demangler's buffer comes from malloc, hence the free.
  std::string name = status == 0 && dem ? std::string(dem) : it->name;
  std::free(dem);
  return strip_params(std::move(name));
}

}  // namespace tw::ecs::detail
