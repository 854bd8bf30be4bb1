// OLE compound files through libgsf.
#include "document/ole.hpp"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-impl.h>
#include <gsf/gsf-output-memory.h>

#include <memory>
#include <mutex>

namespace tavrinel::detail {

namespace {

struct Unref {
    void operator()(void *object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

bool read_tree(GsfInfile *storage, std::size_t &budget, OleEntry &into, std::string *why)
{
    gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(storage), into.class_id.data());
    if (GDateTime *t = gsf_input_get_modtime(GSF_INPUT(storage)))
        into.modified = g_date_time_to_unix(t) * 1000000 + g_date_time_get_microsecond(t);
    const int n = gsf_infile_num_children(storage);
    for (int i = 0; i < n; i++) {
        Ref<GsfInput> child(gsf_infile_child_by_index(storage, i));
        const char *name = gsf_infile_name_by_index(storage, i);
        if (!child || !name) {
            *why = "a damaged compound file (entry " + std::to_string(i) + " of " +
                   (into.name.empty() ? std::string("the root") : into.name) + " cannot be read)";
            return false;
        }
        OleEntry entry;
        entry.name = name;
        const std::string path = into.name.empty() ? entry.name : into.name + "/" + entry.name;
        if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) {
            entry.storage = true;
            entry.name = path; // read_tree names its children by the path
            if (!read_tree(GSF_INFILE(child.get()), budget, entry, why))
                return false;
            entry.name = name;
        } else {
            const gsf_off_t size = gsf_input_size(child.get());
            if (size < 0 || static_cast<std::size_t>(size) > budget) {
                *why = path + ": a damaged compound file (its streams are larger than the file)";
                return false;
            }
            budget -= static_cast<std::size_t>(size);
            entry.data.resize(static_cast<std::size_t>(size));
            if (size && !gsf_input_read(child.get(), static_cast<std::size_t>(size),
                                        reinterpret_cast<guint8 *>(entry.data.data()))) {
                *why = path + ": a damaged compound file (the stream cannot be read whole)";
                return false;
            }
        }
        into.children.push_back(std::move(entry));
    }
    return true;
}

bool write_tree(GsfOutfile *storage, const OleEntry &from)
{
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(storage), from.class_id.data());
    if (from.modified) {
        GDateTime *t = g_date_time_new_from_unix_utc(from.modified / 1000000);
        GDateTime *exact = t ? g_date_time_add(t, from.modified % 1000000) : nullptr;
        if (exact)
            gsf_output_set_modtime(GSF_OUTPUT(storage), exact); // a construct property otherwise
        if (exact)
            g_date_time_unref(exact);
        if (t)
            g_date_time_unref(t);
    }
    for (const OleEntry &entry : from.children) {
        Ref<GsfOutput> child(gsf_outfile_new_child(storage, entry.name.c_str(), entry.storage));
        if (!child)
            return false;
        const bool ok = entry.storage ? write_tree(GSF_OUTFILE(child.get()), entry)
                                      : gsf_output_write(child.get(), entry.data.size(),
                                                         reinterpret_cast<const guint8 *>(entry.data.data()));
        if (!gsf_output_close(child.get()) || !ok)
            return false;
    }
    return true;
}

// libgsf tells of a damaged file on standard error as well as in its
// result; the error the caller gets says what is damaged, once.
void quiet_libgsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char *domain : {"libgsf:msole", "libgsf"})
            g_log_set_handler(domain,
                              static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                          G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                              [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
    });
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
    quiet_libgsf();
    root = OleEntry{};
    root.storage = true;
    Ref<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8 *>(bytes.data()),
                                             static_cast<gsf_off_t>(bytes.size()), FALSE));
    GError *error = nullptr;
    Ref<GsfInfile> file(input ? gsf_infile_msole_new(input.get(), &error) : nullptr);
    if (!file) {
        *why = std::string("a damaged OLE compound file (") + (error ? error->message : "cannot be read") + ")";
        if (error)
            g_error_free(error);
        return false;
    }
    // The streams are stored whole in the file: together they hold no more
    // bytes than it (a directory whose entries share sectors is refused
    // before it is read again and again).
    std::size_t budget = bytes.size();
    return read_tree(file.get(), budget, root, why);
}

bool write_ole(const OleEntry &root, std::string &out, std::string *why)
{
    Ref<GsfOutput> sink(gsf_output_memory_new());
    Ref<GsfOutfile> file(sink ? gsf_outfile_msole_new(sink.get()) : nullptr);
    const bool ok = file && write_tree(file.get(), root);
    if (!file || !gsf_output_close(GSF_OUTPUT(file.get())) || !ok) {
        *why = "cannot write the compound file";
        return false;
    }
    const guint8 *bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
    out.assign(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(gsf_output_size(sink.get())));
    return true;
}

} // namespace tavrinel::detail
