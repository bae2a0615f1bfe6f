/*
 * Keeps an entry for each requested asset, decodes files on worker threads and makes their results
 * visible only in update(). A load call finds or creates the entry under the core mutex and queues
 * a task; the worker leaves that entry alone and appends a Completion to a shared list. update()
 * moves those results into the entries, settles labelled parts that waited for their file, then
 * erases entries whose last handle is gone. Destroyed handles report their ids to a sink with its
 * own mutex, so a handle may die while the core mutex is held.
 */
#include "asset/server.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "log/log.hpp"
#include "serial/ron_value.hpp"

namespace tw::asset {

std::string_view to_string(LoadState s) {
  switch (s) {
    case LoadState::NotLoaded:
      return "NotLoaded";
    case LoadState::Loading:
      return "Loading";
    case LoadState::Loaded:
      return "Loaded";
    case LoadState::Failed:
      return "Failed";
  }
  return "?";
}

// Logs before throwing, so the message reaches the log even if a caller swallows the exception.
// Control does not come back to the caller.
void stop_program(const std::string& message) {
  tw::log::target("asset")->error("{}", message);
  throw InvariantViolation(message);
}

void handle_type_mismatch(AssetType expected, AssetType found, const std::string& path) {
  stop_program(fmt::format("Handle type mismatch for '{}': expected {}, found {}", path, expected.name, found.name));
}

namespace detail {

// Collects the ids of handles that died, on whichever thread that happened. Nothing is erased
// here; update() swaps the list out and decides.
struct DropSink {
  std::mutex m;
  std::vector<std::uint64_t> ids;
  void push(std::uint64_t id) {
    std::lock_guard lock(m);
    ids.push_back(id);
  }
};

HandleInner::~HandleInner() {
  // The sink is held weakly: a handle that outlives the server's core finds it gone and dies
  // without reporting.
  if (auto s = sink.lock()) s->push(id);
}

}  // namespace detail

const std::string& UntypedHandle::path() const {
  // The function returns a reference, so a handle without an inner block needs a string that
  // outlives the call.
  static const std::string empty;
  return inner_ ? inner_->path : empty;
}

// Gives the endings from longest to shortest, after cutting off the label and the directories:
// "ui/menu.scene.ron#Root" yields "scene.ron", then "ron". Dots in directory names do not count,
// and a trailing dot adds no ending.
std::vector<std::string_view> candidate_extensions(std::string_view path) {
  std::vector<std::string_view> out;
  auto hash = path.rfind('#');
  if (hash != std::string_view::npos) path = path.substr(0, hash);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1))
    if (dot + 1 < name.size()) out.push_back(name.substr(dot + 1));
  return out;
}

namespace detail {

// A fixed pool of worker threads with a FIFO task queue.
class Pool {
 public:
  explicit Pool(unsigned n) {
    // A request for 0 workers still starts one thread, since otherwise queued loads would never
    // run.
    for (unsigned i = 0; i < std::max(1u, n); ++i) threads_.emplace_back([this] { run(); });
  }
  ~Pool() { stop(); }
  void push(std::function<void()> f) {
    {
      std::lock_guard lock(m_);
      if (stopping_) return;
      q_.push_back(std::move(f));
    }
    cv_.notify_one();
  }
  // Tasks already running are finished, queued ones are discarded. Calling it again is harmless,
  // because the thread list is empty by then; Owner's destructor relies on this, as ~Pool() calls
  // it a second time.
  void stop() {
    // Declared outside the locked block so that the discarded tasks, with the server copies they
    // captured, are destroyed after the mutex is released and the workers are joined.
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(m_);
      stopping_ = true;
      dropped.swap(q_);
    }
    cv_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

 private:
  void run() {
    for (;;) {
      // Local to each turn of the loop: the finished task and everything it captured are released
      // before the worker waits again.
      std::function<void()> f;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return stopping_ || !q_.empty(); });
        // Tested before the queue, so a stopping worker does not pick up further tasks.
        if (stopping_) return;
        f = std::move(q_.front());
        q_.pop_front();
      }
      f();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// The server's record of one asset. `type` is what the handle promises and may be unknown at
// first; `value_type` is the type of the value that actually arrived, and get_erased() compares
// against that one.
struct Entry {
  std::uint64_t id = 0;
  AssetType type;
  std::string path;  // empty for added assets
  LoadState state = LoadState::NotLoaded;
  // Weak, because an owning pointer here would keep the asset alive for ever; expiry is how
  // update() recognises an unused entry.
  std::weak_ptr<HandleInner> handle;
  // Stays true until update() has taken the result, whereas Core::in_flight already falls when the
  // worker finishes.
  bool in_flight = false;
  std::shared_ptr<const void> value;
  AssetType value_type;
  std::string error;
  std::vector<UntypedHandle> deps;
  // File entries: the handles of their labelled parts (kept while the file is) and the parts still waiting.
  std::vector<UntypedHandle> labels;
  std::vector<std::uint64_t> waiting_labels;
  // Label entries: the file, held while it loads.
  UntypedHandle parent;
};

// What a worker hands to update(). Without an asset the load failed and `error` holds the reason;
// `labeled` can be filled in both cases.
struct Completion {
  std::uint64_t id;
  std::optional<ErasedAsset> asset;
  std::string error;
  std::vector<UntypedHandle> deps;
  std::vector<std::pair<std::string, ErasedAsset>> labeled;
};

// The state shared by all copies of a server. `m` guards the tables, the counters, `done` and the
// pool pointer; the member functions below do not lock, so their callers must already hold it.
struct Core {
  std::shared_ptr<const AssetReader> reader;
  Pool* pool = nullptr;
  std::shared_ptr<DropSink> sink = std::make_shared<DropSink>();

  mutable std::mutex m;
  std::condition_variable idle_cv;
  std::uint64_t next_id = 1;
  std::unordered_map<std::uint64_t, Entry> entries;
  std::unordered_map<std::string, std::uint64_t> by_path;
  std::unordered_map<std::string, std::shared_ptr<const AssetLoader>> by_ext;
  std::unordered_map<std::string, std::shared_ptr<const AssetLoader>> by_name;
  std::vector<Completion> done;
  std::size_t in_flight = 0;
  std::uint64_t files_read = 0;

  std::shared_ptr<const AssetLoader> loader_for(std::string_view path) const {
    // The first match wins and the candidates run from longest to shortest, so a loader for
    // "scene.ron" is preferred to one for "ron".
    for (std::string_view ext : candidate_extensions(path)) {
      auto it = by_ext.find(std::string(ext));
      if (it != by_ext.end()) return it->second;
    }
    return nullptr;
  }

  // Returns the living handle block or makes a new one. An entry whose last handle died but which
  // update() has not yet erased is thereby revived, without a second load.
  UntypedHandle issue(Entry& e) {
    if (auto h = e.handle.lock()) return UntypedHandle(std::move(h));
    auto inner = std::make_shared<HandleInner>();
    inner->id = e.id;
    inner->type = e.type;
    inner->path = e.path;
    inner->sink = sink;
    e.handle = inner;
    return UntypedHandle(std::move(inner));
  }

  // Callers look in by_path first, since creating a path again would redirect it to the new id. An
  // empty path is not indexed, so added assets can't be found by name.
  Entry& create(std::string path, AssetType type) {
    std::uint64_t id = next_id++;
    Entry& e = entries[id];
    e.id = id;
    e.type = type;
    e.path = std::move(path);
    if (!e.path.empty()) by_path[e.path] = id;
    return e;
  }

  void fail_now(Entry& e, std::string why) {
    e.state = LoadState::Failed;
    e.error = std::move(why);
    tw::log::target("asset")->error("Failed to load asset '{}': {}", e.path, e.error);
  }
};

// Owns the pool: the last AssetServer copy of the program joins the workers here, on its own thread. Loads in
// progress see the server through views that hold only the core, so a worker never destroys the pool.
struct Owner {
  std::shared_ptr<Core> core = std::make_shared<Core>();
  Pool pool;
  explicit Owner(unsigned n) : pool(n) { core->pool = &pool; }
  // The pool is stopped before the core mutex is taken: a worker still finishing a load needs that
  // mutex, and holding it during the join would deadlock. Once the pointer is null, surviving
  // server copies fail new loads instead of touching a dead pool.
  ~Owner() {
    pool.stop();
    std::lock_guard lock(core->m);
    core->pool = nullptr;
  }
};

}  // namespace detail

using detail::Core;
using detail::Entry;

namespace {

// Starts reading and decoding a file on the pool. Called with the core mutex held.
void start_file_load(const std::shared_ptr<Core>& core, AssetServer server, Entry& e,
                     std::shared_ptr<const AssetLoader> loader) {
  if (!core->pool) return core->fail_now(e, "The asset server has shut down");
  e.state = LoadState::Loading;
  e.in_flight = true;
  ++core->in_flight;
  // Id and path are copied because the task runs without the core mutex and must not read the
  // entry.
  std::uint64_t id = e.id;
  std::string path = e.path;
  core->pool->push([core, server, id, path, loader]() mutable {
    detail::Completion c{id, std::nullopt, {}, {}, {}};
    {
      std::lock_guard lock(core->m);
      // Counted before the read, so a path that turns out not to exist counts too; settings files
      // do not.
      ++core->files_read;
    }
    auto bytes = core->reader->read(path);
    if (!bytes) {
      c.error = fmt::format("Could not read the file: {}", fmt::format("Path not found: {}", path));
    } else {
      std::optional<serial::ron::Document> meta;
      std::string meta_error;
      // A missing settings file is normal and leaves `settings` null, but one that does not parse
      // fails the whole load.
      if (auto mb = core->reader->read_meta(path)) {
        std::string_view text(reinterpret_cast<const char*>(mb->data()), mb->size());
        auto doc = serial::ron::parse(text);
        if (doc) {
          meta = std::move(*doc);
        } else {
          meta_error = fmt::format("Could not read settings file '{}.meta': {}", path, doc.error().message);
        }
      }
      const serial::ron::Value* settings = meta ? &meta->root : nullptr;
      if (meta_error.empty() && settings) {
        // The settings can't choose another loader. If they name one, it must be a string equal to
        // the name of the loader picked by file ending, or the load fails.
        if (const auto* name = settings->field("loader")) {
          if (name->kind != serial::ron::Value::Kind::String || name->text != loader->name())
            meta_error = fmt::format("Settings file '{}.meta' names loader {}, but '{}' is read by loader \"{}\"", path,
                                     name->kind == serial::ron::Value::Kind::String ? fmt::format("\"{}\"", name->text)
                                                                                    : serial::ron::describe(*name),
                                     path, loader->name());
        }
      }
      if (!meta_error.empty()) {
        c.error = std::move(meta_error);
      } else {
        LoadContext ctx(server, path, settings);
        LoadResult r = load_error("");
        try {
          r = loader->load(*bytes, ctx);
        } catch (const std::exception& ex) {
          r = load_error(fmt::format("loader \"{}\" failed: {}", loader->name(), ex.what()));
        }
        if (r) {
          c.asset = std::move(r.value());
        } else {
          c.error = r.error().message;
        }
        // Taken over even when the loader failed: update() uses the published labels to fail the
        // part entries that were already handed out.
        c.deps = std::move(ctx.dependencies);
        c.labeled = std::move(ctx.labeled());
      }
    }
    std::lock_guard lock(core->m);
    // The result is stored and the counter lowered under one lock, so whoever sees in_flight at 0
    // also finds every finished result in `done`.
    core->done.push_back(std::move(c));
    --core->in_flight;
    core->idle_cv.notify_all();
  });
}

// Lists the folder on a worker and requests each file from there. The folder itself counts as
// loaded once the handles exist; the progress of the files shows only through its dependencies.
// Called with the core mutex held.
void start_folder_load(const std::shared_ptr<Core>& core, AssetServer server, Entry& e) {
  if (!core->pool) return core->fail_now(e, "The asset server has shut down");
  e.state = LoadState::Loading;
  e.in_flight = true;
  ++core->in_flight;
  std::uint64_t id = e.id;
  std::string path = e.path;
  core->pool->push([core, server, id, path]() mutable {
    detail::Completion c{id, std::nullopt, {}, {}, {}};
    auto list = core->reader->list_directory(path);
    if (!list) {
      c.error = fmt::format("Path not found: {} is not a folder", path);
    } else {
      LoadedFolder folder;
      for (const std::string& file : *list) {
        if (file.size() >= 5 && file.compare(file.size() - 5, 5, ".meta") == 0) continue;
        // Takes the core mutex itself, so the task must not hold it here.
        folder.handles.push_back(server.load_untyped(file));
      }
      // Copied before the next line moves the folder away.
      c.deps = folder.handles;
      c.asset = ErasedAsset::make(std::move(folder));
    }
    std::lock_guard lock(core->m);
    core->done.push_back(std::move(c));
    --core->in_flight;
    core->idle_cv.notify_all();
  });
}

// Merges two states into the one to report: Failed beats Loading, Loading beats NotLoaded, and
// Loaded is neutral. Folding Loaded, NotLoaded, Loading therefore gives Loading. Starting from
// Loaded makes an empty dependency list count as loaded.
LoadState combine(LoadState acc, LoadState s) {
  if (acc == LoadState::Failed || s == LoadState::Failed) return LoadState::Failed;
  if (acc == LoadState::Loaded) return s;
  if (s == LoadState::Loaded) return acc;
  if (acc == LoadState::Loading || s == LoadState::Loading) return LoadState::Loading;
  return LoadState::NotLoaded;
}

// Recursive state of an entry; `visiting` breaks dependency cycles.
LoadState recursive_state(const Core& core, std::uint64_t id, std::unordered_set<std::uint64_t>& visiting) {
  auto it = core.entries.find(id);
  if (it == core.entries.end()) return LoadState::NotLoaded;
  const Entry& e = it->second;
  // The id is already on the current path, so this is a cycle. Answering Loaded keeps two loaded
  // assets that refer to each other from waiting for ever; an entry still loading reports that
  // itself in its outer call.
  if (!visiting.insert(id).second) return e.state == LoadState::Failed ? LoadState::Failed : LoadState::Loaded;
  LoadState acc = LoadState::Loaded;
  for (const auto& d : e.deps) {
    acc = combine(acc, recursive_state(core, d.id(), visiting));
    if (acc == LoadState::Failed) break;
  }
  // Only ids on the current path stay in the set, so a dependency shared by two branches is
  // evaluated in both.
  visiting.erase(id);
  if (e.state == LoadState::Failed) return LoadState::Failed;
  // A failed dependency outranks the entry's own state, even when that is still Loading.
  if (acc == LoadState::Failed) return LoadState::Failed;
  if (e.state != LoadState::Loaded) return e.state == LoadState::NotLoaded ? LoadState::NotLoaded : LoadState::Loading;
  return acc;
}

}  // namespace

AssetServer::AssetServer(std::shared_ptr<const AssetReader> reader, unsigned workers)
    : owner_(std::make_shared<detail::Owner>(workers)), core_(owner_->core) {
  // The workers are already running, but none reads this pointer before the first task is queued.
  core_->reader = std::move(reader);
}

// Affects later requests only. A path that failed for lack of a loader stays failed as long as its
// entry exists.
void AssetServer::register_loader(std::shared_ptr<const AssetLoader> loader) const {
  auto& core = *core_;
  std::lock_guard lock(core.m);
  for (const std::string& ext : loader->extensions()) core.by_ext[ext] = loader;
  core.by_name[std::string(loader->name())] = loader;
}

std::shared_ptr<const AssetLoader> AssetServer::loader_for_path(std::string_view path) const {
  auto& core = *core_;
  std::lock_guard lock(core.m);
  return core.loader_for(path);
}

AssetServer AssetServer::view() const {
  AssetServer v;
  v.core_ = core_;
  return v;
}

UntypedHandle AssetServer::load_untyped(std::string_view path) const { return load_with_type(path, AssetType{}); }

// Finds or creates the entry for a path and always returns a handle; problems show up as the
// Failed state, not as an empty result. "a.glb#Scene0" involves two entries, one for the file,
// which does the loading, and one for the part.
UntypedHandle AssetServer::load_with_type(std::string_view path, AssetType type) const {
  const auto& core = core_;
  std::lock_guard lock(core->m);
  std::string key(path);
  // Any existing entry is reused, a failed one included, so asking again does not retry. Its type
  // is filled in only if it was unknown.
  if (auto it = core->by_path.find(key); it != core->by_path.end()) {
    Entry& e = core->entries.at(it->second);
    if (!e.type.known() && type.known()) e.type = type;
    return core->issue(e);
  }
  auto hash = key.rfind('#');
  if (hash == std::string::npos) {
    auto loader = core->loader_for(key);
    // The loader's type wins over the requested one, which is used only when no loader matches.
    Entry& e = core->create(key, loader ? loader->asset_type() : type);
    UntypedHandle h = core->issue(e);
    if (!loader) {
      core->fail_now(e, fmt::format("No asset loader is registered for the file ending of '{}'", key));
    } else {
      start_file_load(core, view(), e, std::move(loader));
    }
    return h;
  }
  // A labelled part: served from the file's load.
  std::string file = key.substr(0, hash);
  std::string label = key.substr(hash + 1);
  std::uint64_t file_id;
  UntypedHandle file_handle;
  if (auto it = core->by_path.find(file); it != core->by_path.end()) {
    file_id = it->second;
    file_handle = core->issue(core->entries.at(file_id));
  } else {
    auto loader = core->loader_for(file);
    Entry& fe = core->create(file, loader ? loader->asset_type() : AssetType{});
    file_id = fe.id;
    file_handle = core->issue(fe);
    if (!loader) {
      core->fail_now(fe, fmt::format("No asset loader is registered for the file ending of '{}'", file));
    } else {
      start_file_load(core, view(), fe, std::move(loader));
    }
  }
  auto loader = core->loader_for(file);
  // The caller's type comes first, then what the file's loader says about this label; otherwise it
  // stays unknown until a typed request or labeled_handle() supplies it.
  AssetType ltype = type.known() ? type : (loader ? loader->label_type(label) : AssetType{});
  Entry& le = core->create(key, ltype);
  UntypedHandle h = core->issue(le);
  Entry& fe = core->entries.at(file_id);
  if (fe.state == LoadState::Failed) {
    le.state = LoadState::Failed;
    le.error = fe.error;
  } else if (fe.state == LoadState::Loaded) {
    core->fail_now(le, fmt::format("The file '{}' has no labelled part '{}'", file, label));
  } else {
    le.state = LoadState::Loading;
    // Holds the file's entry while the part waits, even if the caller keeps only the part's
    // handle. update() clears it when the file's result arrives.
    le.parent = file_handle;
    fe.waiting_labels.push_back(le.id);
  }
  return h;
}

UntypedHandle AssetServer::load_folder(std::string_view path) const {
  const auto& core = core_;
  std::lock_guard lock(core->m);
  std::string key(path);
  if (auto it = core->by_path.find(key); it != core->by_path.end()) return core->issue(core->entries.at(it->second));
  Entry& e = core->create(key, asset_type<LoadedFolder>());
  UntypedHandle h = core->issue(e);
  start_folder_load(core, view(), e);
  return h;
}

std::optional<UntypedHandle> AssetServer::get_handle_untyped(std::string_view path) const {
  auto& core = *core_;
  std::lock_guard lock(core.m);
  auto it = core.by_path.find(std::string(path));
  if (it == core.by_path.end()) return std::nullopt;
  return core.issue(core.entries.at(it->second));
}

// Lets a loader refer to a part before its value exists, for example from another part of the same
// file. The entry starts as Loading and update() fills it under the same "file#label" key, so both
// places must build that key alike. It locks the core mutex.
UntypedHandle AssetServer::labeled_handle(std::string_view file, std::string_view label, AssetType type) const {
  auto& core = *core_;
  std::lock_guard lock(core.m);
  std::string key = fmt::format("{}#{}", file, label);
  if (auto it = core.by_path.find(key); it != core.by_path.end()) {
    Entry& e = core.entries.at(it->second);
    if (!e.type.known()) e.type = type;
    return core.issue(e);
  }
  Entry& e = core.create(key, type);
  e.state = LoadState::Loading;
  return core.issue(e);
}

UntypedHandle LoadContext::labeled_handle(const std::string& label, AssetType type) {
  return server_.labeled_handle(path_, label, type);
}

UntypedHandle LoadContext::load_dependency(std::string_view path) {
  UntypedHandle h = server_.load_untyped(path);
  // Recording the handle makes the asset a dependency of the file and keeps it alive with the
  // file's entry.
  dependencies.push_back(h);
  return h;
}

// The asset is Loaded at once, without waiting for update(). Adding equal values twice gives two
// separate entries.
UntypedHandle AssetServer::add_erased(ErasedAsset a) const {
  auto& core = *core_;
  std::lock_guard lock(core.m);
  Entry& e = core.create({}, a.type);
  e.state = LoadState::Loaded;
  e.value_type = a.type;
  e.value = std::move(a.value);
  return core.issue(e);
}

std::shared_ptr<const void> AssetServer::get_erased(const UntypedHandle& h, AssetType type) const {
  auto& core = *core_;
  std::lock_guard lock(core.m);
  auto it = core.entries.find(h.id());
  if (it == core.entries.end() || it->second.state != LoadState::Loaded || !(it->second.value_type == type))
    return nullptr;
  return it->second.value;
}

std::optional<LoadStates> AssetServer::load_states(const UntypedHandle& h) const {
  auto& core = *core_;
  std::lock_guard lock(core.m);
  auto it = core.entries.find(h.id());
  if (!h.valid() || it == core.entries.end()) return std::nullopt;
  LoadStates s;
  s.own = it->second.state;
  LoadState direct = LoadState::Loaded;
  for (const auto& d : it->second.deps) {
    auto dit = core.entries.find(d.id());
    direct = combine(direct, dit == core.entries.end() ? LoadState::NotLoaded : dit->second.state);
  }
  // Dependencies are known only once the own result is in. Before that the list is empty and would
  // read as Loaded, so the own state is reported instead.
  s.dependencies = s.own == LoadState::Loaded ? direct : (s.own == LoadState::Failed ? LoadState::Failed : s.own);
  std::unordered_set<std::uint64_t> visiting;
  s.recursive_dependencies = recursive_state(core, h.id(), visiting);
  return s;
}

std::optional<LoadState> AssetServer::load_state(const UntypedHandle& h) const {
  auto s = load_states(h);
  if (!s) return std::nullopt;
  return s->own;
}

std::optional<LoadState> AssetServer::recursive_dependency_load_state(const UntypedHandle& h) const {
  auto s = load_states(h);
  if (!s) return std::nullopt;
  return s->recursive_dependencies;
}

bool AssetServer::is_loaded_with_dependencies(const UntypedHandle& h) const {
  auto s = load_states(h);
  return s && s->own == LoadState::Loaded && s->dependencies == LoadState::Loaded &&
         s->recursive_dependencies == LoadState::Loaded;
}

// Depth-first search with an explicit stack, the asset itself first; `seen` stops cycles and
// repeated visits.
std::optional<LoadFailure> AssetServer::first_failure(const UntypedHandle& h) const {
  auto& core = *core_;
  std::lock_guard lock(core.m);
  std::vector<std::uint64_t> stack{h.id()};
  std::unordered_set<std::uint64_t> seen;
  while (!stack.empty()) {
    std::uint64_t id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    auto it = core.entries.find(id);
    if (it == core.entries.end()) continue;
    if (it->second.state == LoadState::Failed) return LoadFailure{it->second.path, it->second.error};
    // Pushed in reverse so that the first dependency is popped first: for [a, b], everything below
    // a is searched before b.
    for (auto d = it->second.deps.rbegin(); d != it->second.deps.rend(); ++d) stack.push_back(d->id());
  }
  return std::nullopt;
}

void AssetServer::update() const {
  auto& core = *core_;
  // Values and handles released here may drop further handles; those are handled in the next round.
  for (int round = 0; round < 64; ++round) {
    std::vector<detail::Completion> done;
    std::vector<std::uint64_t> dropped;
    {
      std::lock_guard lock(core.sink->m);
      dropped.swap(core.sink->ids);
    }
    // Released outside the core lock: destroying them can drop more handles.
    std::vector<Entry> erased;
    std::vector<UntypedHandle> released;
    {
      std::lock_guard lock(core.m);
      done.swap(core.done);
      // Results are applied before drops, so an asset whose handle died during its load is
      // published and can be erased in the same round.
      for (detail::Completion& c : done) {
        auto it = core.entries.find(c.id);
        if (it == core.entries.end()) continue;
        Entry& e = it->second;
        e.in_flight = false;
        e.deps = std::move(c.deps);
        std::vector<std::uint64_t> waiting;
        waiting.swap(e.waiting_labels);
        if (c.asset) {
          e.state = LoadState::Loaded;
          e.value_type = c.asset->type;
          e.value = std::move(c.asset->value);
          e.error.clear();
          e.labels.clear();
          for (auto& [label, value] : c.labeled) {
            std::string key = e.path + "#" + label;
            auto lit = core.by_path.find(key);
            // create() may rehash the table, but references to unordered_map elements survive
            // that, so `e` stays valid.
            Entry& le = lit != core.by_path.end() ? core.entries.at(lit->second) : core.create(key, value.type);
            le.state = LoadState::Loaded;
            le.value_type = value.type;
            le.value = std::move(value.value);
            released.push_back(std::move(le.parent));
            le.parent = {};
            // The file owns handles to its parts, so a part stays loaded while the file does, even
            // if nobody else uses it.
            e.labels.push_back(core.issue(le));
          }
          for (std::uint64_t lid : waiting) {
            auto lit = core.entries.find(lid);
            // Parts the loader delivered are Loaded by now; those still Loading were asked for but
            // are not in the file.
            if (lit == core.entries.end() || lit->second.state != LoadState::Loading) continue;
            released.push_back(std::move(lit->second.parent));
            lit->second.parent = {};
            core.fail_now(lit->second, fmt::format("The file '{}' has no labelled part '{}'", e.path,
                                                   lit->second.path.substr(e.path.size() + 1)));
          }
        } else {
          core.fail_now(e, c.error);
          // Parts published before the loader failed, and requested since, fail with the file.
          for (auto& [label, value] : c.labeled) {
            auto lit = core.by_path.find(e.path + "#" + label);
            if (lit != core.by_path.end()) waiting.push_back(lit->second);
          }
          for (std::uint64_t lid : waiting) {
            auto lit = core.entries.find(lid);
            if (lit == core.entries.end()) continue;
            // Set directly instead of through fail_now(), so a broken file is logged once and not
            // again for each part.
            lit->second.state = LoadState::Failed;
            lit->second.error = c.error;
            released.push_back(std::move(lit->second.parent));
            lit->second.parent = {};
          }
        }
      }
      for (std::uint64_t id : dropped) {
        auto it = core.entries.find(id);
        // A live handle here means the path was requested again after the drop, so the entry
        // stays.
        if (it == core.entries.end() || !it->second.handle.expired()) continue;
        // A load in flight keeps its entry until its result is in; it is looked at again then.
        if (it->second.in_flight) {
          core.sink->push(id);
          continue;
        }
        if (!it->second.path.empty()) {
          auto p = core.by_path.find(it->second.path);
          // The path is removed only if it still points to this entry.
          if (p != core.by_path.end() && p->second == id) core.by_path.erase(p);
        }
        erased.push_back(std::move(it->second));
        core.entries.erase(it);
      }
    }
    bool more = !erased.empty() || !released.empty();
    erased.clear();
    released.clear();
    // Ids put back because of a running load do not count as more work, so the loop does not spin
    // on them.
    if (!more && done.empty()) break;
  }
}

// The deadline covers all turns of the loop together. A loader that requests a new file raises
// in_flight before its own load lowers it, so the count does not touch 0 between a file and its
// dependencies.
bool AssetServer::wait_idle(std::chrono::milliseconds timeout) const {
  auto& core = *core_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::unique_lock lock(core.m);
      if (!core.idle_cv.wait_until(lock, deadline, [&] { return core.in_flight == 0; })) return false;
    }
    update();
    // Checked again because another thread may have started a load since the wait ended.
    std::lock_guard lock(core.m);
    if (core.in_flight == 0 && core.done.empty()) return true;
  }
}

std::size_t AssetServer::asset_count() const {
  auto& core = *core_;
  std::lock_guard lock(core.m);
  // Includes failed assets, labelled parts and entries whose handles are gone but which update()
  // has not erased yet.
  return core.entries.size();
}

std::uint64_t AssetServer::files_read() const {
  auto& core = *core_;
  std::lock_guard lock(core.m);
  return core.files_read;
}

const AssetReader& AssetServer::reader() const { return *core_->reader; }

}  // namespace tw::asset
