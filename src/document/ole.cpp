// OLE compound files through libgsf, loaded on first use.
#include "document/ole.hpp"

#include <dlfcn.h>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-impl.h>
#include <gsf/gsf-output-memory.h>

#include <cstdlib>
#include <memory>

namespace tavrinel::detail {

namespace {

// libgsf is opened the first time a compound file is read or written, not
// linked: it brings GLib and a dozen more libraries that every other process
// would load (and bind) for nothing.
constexpr const char *libgsf_name = "libgsf-1.so.114";

// The functions used, GLib's among them (found through libgsf, which needs
// GLib).  Each pointer has the type of the function that the headers declare.
#define TAV_GSF_FUNCTIONS(F)                                                                                       \
    F(g_object_unref) F(g_error_free) F(g_log_set_handler) F(g_type_check_instance_is_a) F(g_date_time_to_unix)    \
    F(g_date_time_get_microsecond) F(g_date_time_new_from_unix_utc) F(g_date_time_add) F(g_date_time_unref)         \
    F(gsf_infile_get_type) F(gsf_infile_msole_new) F(gsf_infile_msole_get_class_id) F(gsf_infile_num_children)      \
    F(gsf_infile_child_by_index) F(gsf_infile_name_by_index) F(gsf_input_memory_new) F(gsf_input_get_modtime)       \
    F(gsf_input_size) F(gsf_input_read) F(gsf_outfile_msole_new) F(gsf_outfile_msole_set_class_id)                  \
    F(gsf_outfile_new_child) F(gsf_output_memory_new) F(gsf_output_memory_get_bytes) F(gsf_output_set_modtime)      \
    F(gsf_output_write) F(gsf_output_close) F(gsf_output_size)

struct Gsf {
#define TAV_GSF_POINTER(name) decltype(&::name) name = nullptr;
    TAV_GSF_FUNCTIONS(TAV_GSF_POINTER)
#undef TAV_GSF_POINTER
};

struct Loaded {
    Gsf gsf;
    std::string error; // empty: loaded
};

Loaded load()
{
    Loaded l;
    // Tests name a library that is not there, to see the refusal.
    const char *name = std::getenv("TAVRINEL_TEST_LIBGSF");
    if (!name || !*name)
        name = libgsf_name;
    void *library = dlopen(name, RTLD_NOW | RTLD_LOCAL); // kept open for the life of the process
    const char *missing = nullptr;
#define TAV_GSF_SYMBOL(symbol)                                                                                     \
    if (library && !missing && !(l.gsf.symbol = reinterpret_cast<decltype(l.gsf.symbol)>(dlsym(library, #symbol)))) \
        missing = #symbol;
    TAV_GSF_FUNCTIONS(TAV_GSF_SYMBOL)
#undef TAV_GSF_SYMBOL
    if (!library || missing) {
        const char *detail = dlerror();
        l.error = std::string("cannot load ") + name + ", which reads OLE compound files (" +
                  (detail ? detail : missing ? missing : "not found") + "); install Debian's libgsf-1-114";
        return l;
    }
    // libgsf tells of a damaged file on standard error as well as in its
    // result; the error the caller gets says what is damaged, once.
    for (const char *domain : {"libgsf:msole", "libgsf"})
        l.gsf.g_log_set_handler(domain,
                                static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                                            G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                                [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
    return l;
}

// libgsf's functions, loaded once (by whichever thread comes first); null
// with *why when it cannot be loaded.
const Gsf *libgsf(std::string *why = nullptr)
{
    static const Loaded loaded = load();
    if (!loaded.error.empty()) {
        if (why)
            *why = loaded.error;
        return nullptr;
    }
    return &loaded.gsf;
}

// Objects exist only once libgsf is loaded.
struct Unref {
    void operator()(void *object) const
    {
        if (object)
            libgsf()->g_object_unref(object);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// GObject's casts and type checks call libgsf's functions of types, which
// are not linked: the casts are plain (the objects' types are known), the
// one check goes through the pointers.
template <class T>
T *as(void *object)
{
    return static_cast<T *>(object);
}

bool read_tree(const Gsf &g, GsfInfile *storage, std::size_t &budget, OleEntry &into, std::string *why)
{
    g.gsf_infile_msole_get_class_id(as<GsfInfileMSOle>(storage), into.class_id.data());
    if (GDateTime *t = g.gsf_input_get_modtime(as<GsfInput>(storage)))
        into.modified = g.g_date_time_to_unix(t) * 1000000 + g.g_date_time_get_microsecond(t);
    const int n = g.gsf_infile_num_children(storage);
    for (int i = 0; i < n; i++) {
        Ref<GsfInput> child(g.gsf_infile_child_by_index(storage, i));
        const char *name = g.gsf_infile_name_by_index(storage, i);
        if (!child || !name) {
            *why = "a damaged compound file (entry " + std::to_string(i) + " of " +
                   (into.name.empty() ? std::string("the root") : into.name) + " cannot be read)";
            return false;
        }
        OleEntry entry;
        entry.name = name;
        const std::string path = into.name.empty() ? entry.name : into.name + "/" + entry.name;
        GsfInfile *child_storage = as<GsfInfile>(child.get());
        if (g.g_type_check_instance_is_a(as<GTypeInstance>(child.get()), g.gsf_infile_get_type()) &&
            g.gsf_infile_num_children(child_storage) >= 0) {
            entry.storage = true;
            entry.name = path; // read_tree names its children by the path
            if (!read_tree(g, child_storage, budget, entry, why))
                return false;
            entry.name = name;
        } else {
            const gsf_off_t size = g.gsf_input_size(child.get());
            if (size < 0 || static_cast<std::size_t>(size) > budget) {
                *why = path + ": a damaged compound file (its streams are larger than the file)";
                return false;
            }
            budget -= static_cast<std::size_t>(size);
            entry.data.resize(static_cast<std::size_t>(size));
            if (size && !g.gsf_input_read(child.get(), static_cast<std::size_t>(size),
                                          reinterpret_cast<guint8 *>(entry.data.data()))) {
                *why = path + ": a damaged compound file (the stream cannot be read whole)";
                return false;
            }
        }
        into.children.push_back(std::move(entry));
    }
    return true;
}

bool write_tree(const Gsf &g, GsfOutfile *storage, const OleEntry &from)
{
    g.gsf_outfile_msole_set_class_id(as<GsfOutfileMSOle>(storage), from.class_id.data());
    if (from.modified) {
        GDateTime *t = g.g_date_time_new_from_unix_utc(from.modified / 1000000);
        GDateTime *exact = t ? g.g_date_time_add(t, from.modified % 1000000) : nullptr;
        if (exact)
            g.gsf_output_set_modtime(as<GsfOutput>(storage), exact); // a construct property otherwise
        if (exact)
            g.g_date_time_unref(exact);
        if (t)
            g.g_date_time_unref(t);
    }
    for (const OleEntry &entry : from.children) {
        Ref<GsfOutput> child(g.gsf_outfile_new_child(storage, entry.name.c_str(), entry.storage));
        if (!child)
            return false;
        const bool ok = entry.storage ? write_tree(g, as<GsfOutfile>(child.get()), entry)
                                      : g.gsf_output_write(child.get(), entry.data.size(),
                                                           reinterpret_cast<const guint8 *>(entry.data.data()));
        if (!g.gsf_output_close(child.get()) || !ok)
            return false;
    }
    return true;
}

} // namespace

OleEntry *OleEntry::child(std::string_view child_name)
{
    for (OleEntry &c : children)
        if (c.name == child_name)
            return &c;
    return nullptr;
}

const OleEntry *OleEntry::child(std::string_view child_name) const
{
    return const_cast<OleEntry *>(this)->child(child_name);
}

bool read_ole(std::string_view bytes, OleEntry &root, std::string *why)
{
    root = OleEntry{};
    root.storage = true;
    const Gsf *g = libgsf(why);
    if (!g)
        return false;
    Ref<GsfInput> input(g->gsf_input_memory_new(reinterpret_cast<const guint8 *>(bytes.data()),
                                                static_cast<gsf_off_t>(bytes.size()), FALSE));
    GError *error = nullptr;
    Ref<GsfInfile> file(input ? g->gsf_infile_msole_new(input.get(), &error) : nullptr);
    if (!file) {
        *why = std::string("a damaged OLE compound file (") + (error ? error->message : "cannot be read") + ")";
        if (error)
            g->g_error_free(error);
        return false;
    }
    // The streams are stored whole in the file: together they hold no more
    // bytes than it (a directory whose entries share sectors is refused
    // before it is read again and again).
    std::size_t budget = bytes.size();
    return read_tree(*g, file.get(), budget, root, why);
}

bool write_ole(const OleEntry &root, std::string &out, std::string *why)
{
    const Gsf *g = libgsf(why);
    if (!g)
        return false;
    Ref<GsfOutput> sink(g->gsf_output_memory_new());
    Ref<GsfOutfile> file(sink ? g->gsf_outfile_msole_new(sink.get()) : nullptr);
    const bool ok = file && write_tree(*g, file.get(), root);
    if (!file || !g->gsf_output_close(as<GsfOutput>(file.get())) || !ok) {
        *why = "cannot write the compound file";
        return false;
    }
    const guint8 *bytes = g->gsf_output_memory_get_bytes(as<GsfOutputMemory>(sink.get()));
    out.assign(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(g->gsf_output_size(sink.get())));
    return true;
}

} // namespace tavrinel::detail
