// The source is a subclass of libvips' own file source that wraps its read
// method; everything else (seeking, mapping, the file name that some loaders
// ask for) is the parent's. What the wrapper needs lives in a State that the
// object owns; the GuardedSource takes the stop back when it goes, so that a
// loader that keeps the source longer asks nothing that is gone. Reads on
// libvips' worker threads are not stopped here: the stop belongs to the
// decoding thread.
#include "platform/GuardedSource.h"

#include <atomic>
#include <cerrno>
#include <thread>

namespace platform {
namespace {

struct State {
    std::function<bool()> stop;
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<bool> refused{false};
};

struct ZulGuardedSource {
    VipsSource parent;
    State* state;
};

struct ZulGuardedSourceClass {
    VipsSourceClass parent_class;
};

G_DEFINE_TYPE(ZulGuardedSource, zul_guarded_source, VIPS_TYPE_SOURCE)

State& stateOf(VipsSource* source) {
    return *reinterpret_cast<ZulGuardedSource*>(source)->state;
}

gint64 guardedRead(VipsSource* source, void* data, size_t length) {
    State& state = stateOf(source);
    if (!state.refused && std::this_thread::get_id() == state.owner && state.stop && state.stop()) {
        state.refused = true;
    }
    if (state.refused) {
        errno = ECANCELED;
        return -1;
    }
    return VIPS_SOURCE_CLASS(zul_guarded_source_parent_class)->read(source, data, length);
}

void finalize(GObject* object) {
    delete reinterpret_cast<ZulGuardedSource*>(object)->state;
    G_OBJECT_CLASS(zul_guarded_source_parent_class)->finalize(object);
}

void zul_guarded_source_class_init(ZulGuardedSourceClass* type) {
    G_OBJECT_CLASS(type)->finalize = finalize;
    VIPS_OBJECT_CLASS(type)->nickname = "zul_guarded_source";
    VIPS_OBJECT_CLASS(type)->description = "a file source that keeps a decode within bounds";
    VIPS_SOURCE_CLASS(type)->read = guardedRead;
}

void zul_guarded_source_init(ZulGuardedSource* source) {
    source->state = new State;
}

}  // namespace

GuardedSource::GuardedSource(const QByteArray& path, std::function<bool()> stop) {
    auto* source = static_cast<VipsSource*>(
        g_object_new(zul_guarded_source_get_type(), "filename", path.constData(), nullptr));
    stateOf(source).stop = std::move(stop);
    if (vips_object_build(VIPS_OBJECT(source)) != 0) {
        g_object_unref(source);
        return;
    }
    m_source = source;
}

GuardedSource::~GuardedSource() {
    if (m_source != nullptr) {
        stateOf(m_source).stop = nullptr;
        g_object_unref(m_source);
    }
}

VipsSource* GuardedSource::source() const {
    return m_source;
}

}  // namespace platform
