/*
 * Copies a rectangle of the X root window into packed RGB. The first call that needs the server
 * builds a session holding the connection, the root window's pixel format and, where possible, a
 * shared-memory segment; later calls reuse it until the connection breaks. grab() checks the
 * region against the current screen size, works out the row layout, reads through shared memory or
 * else the socket, and converts the pixels. window_gone() uses the same session, and one mutex
 * covers both calls.
 */
#include "platform/x11/screen_grab_x11.h"

#include "platform/x11/x11_pixel_format.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <memory>

namespace ostrel {

namespace {

struct ConnectionCloser
{
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// xcb allocates replies and errors with malloc and leaves them to the caller, so they need free
// rather than delete.
struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// What grab() must know to decode root pixels. The screen pointer refers to setup data owned by
// the connection and is valid only as long as that is open; ok stays false until a usable format
// is found.
struct Root
{
    xcb_screen_t* screen = nullptr;
    X11PixelFormat format;
    int scanline_pad = 32;
    bool ok = false;
};

Root _root(xcb_connection_t* c, int screen_number)
{
    Root root;
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto screens = xcb_setup_roots_iterator(setup);
    // Runs off the end if the number is too high, which the next check reports as a failure.
    for (int i = 0; i < screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return root;
    root.screen = screens.data;
    root.format.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;

    int depth = 0;
    // Searches the depths for the one listing the root visual, since the visual itself does not
    // carry its depth.
    for (auto d = xcb_screen_allowed_depths_iterator(root.screen); d.rem && !depth; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != root.screen->root_visual)
                continue;
            // Other visual classes store palette indices, to which colour masks do not apply.
            if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
                v.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
                return root;
            depth = d.data->depth;
            root.format.red_mask = v.data->red_mask;
            root.format.green_mask = v.data->green_mask;
            root.format.blue_mask = v.data->blue_mask;
            break;
        }
    }
    // Depth and storage size differ: 24-bit colour is commonly kept in 32 bits per pixel. The
    // server lists the storage size and row padding for each depth.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) {
            root.format.bits_per_pixel = f.data->bits_per_pixel;
            root.scanline_pad = f.data->scanline_pad;
            root.ok = depth > 0;
        }
    }
    return root;
}

QString _server_error(const char* what, const xcb_generic_error_t* error)
{
    // An error of 0 means no error object came, as when the connection broke.
    return QStringLiteral("The X server refused the screen grab (%1, error %2).")
        .arg(QLatin1String(what))
        .arg(error ? int(error->error_code) : 0);
}

// A shared-memory segment attached to the server. Marked for removal as soon
// as the server holds it, so not even a crash can leave it behind.
class ShmSegment
{
public:
    // Failure is not thrown but shows as attached staying false, so the caller must check that
    // before using the segment.
    ShmSegment(xcb_connection_t* c_, std::size_t size_) : c(c_), size(size_)
    {
        const int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (shmid < 0)
            return;
        void* at = shmat(shmid, nullptr, 0);
        // shmat reports failure as -1, not as null.
        if (at == reinterpret_cast<void*>(-1)) {
            shmctl(shmid, IPC_RMID, nullptr);
            return;
        }
        addr = static_cast<std::uint8_t*>(at);
        seg = xcb_generate_id(c);
        // A server on another machine (or in another IPC namespace) refuses
        // the attach; the caller then reads through the socket.
        Reply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_shm_attach_checked(c, seg, std::uint32_t(shmid), 0)));
        // The checked request above has waited for the server's answer, so the server already
        // holds the memory or has refused it. A marked segment lives on until its last user lets
        // go.
        shmctl(shmid, IPC_RMID, nullptr);
        attached = !error;
    }
    ~ShmSegment()
    {
        // The two sides are released separately: after a refused attach the memory is mapped here
        // but unknown to the server.
        if (attached)
            xcb_shm_detach(c, seg);
        if (addr)
            shmdt(addr);
    }
    // A copy would detach and unmap the same segment twice.
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    xcb_connection_t* c;
    std::size_t size;
    std::uint8_t* addr = nullptr;
    xcb_shm_seg_t seg = 0;
    bool attached = false;
};

bool _shm_available(xcb_connection_t* c)
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present)
        return false;
    // The extension can be listed and still not answer; no version means shared memory is not
    // used.
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    return bool(version);
}

QString _outside(const ScreenRegion& region, int screen_w, int screen_h)
{
    return QStringLiteral("The region %1, %2 (%3 x %4) lies outside the screen (%5 x %6).")
        .arg(region.left)
        .arg(region.top)
        .arg(region.width)
        .arg(region.height)
        .arg(screen_w)
        .arg(screen_h);
}

} // namespace

struct X11GrabSession
{
    // Must stay declared before the segment: members are destroyed in reverse order, and the
    // segment's detach request needs a live connection.
    Connection c;
    Root root;
    bool shm = false;
    std::unique_ptr<ShmSegment> segment; // destroyed before the connection
};

X11ScreenGrab::X11ScreenGrab(bool use_shm_) : use_shm(use_shm_)
{}

X11ScreenGrab::~X11ScreenGrab() = default;

X11GrabSession* X11ScreenGrab::_session(QString* error)
{
    // An xcb connection does not recover once it has an error, so the whole session is dropped,
    // including the screen pointer and segment tied to it.
    if (session && xcb_connection_has_error(session->c.get()))
        session.reset(); // the server went away or closed us; try a new connection
    if (session)
        return session.get();
    int screen_number = 0;
    Connection c(xcb_connect(nullptr, &screen_number));
    if (!c || xcb_connection_has_error(c.get())) {
        *error = QStringLiteral("Cannot connect to the X server to read the screen.");
        return nullptr;
    }
    // Assembled aside and stored only when complete, so a failed attempt leaves no session and the
    // next call tries again.
    auto fresh = std::make_unique<X11GrabSession>();
    fresh->root = _root(c.get(), screen_number);
    if (!fresh->root.ok) {
        *error = QStringLiteral("The X server's screen format cannot be read.");
        return nullptr;
    }
    fresh->shm = use_shm && _shm_available(c.get());
    // Only ownership moves; the connection stays where it is, so root.screen remains valid.
    fresh->c = std::move(c);
    session = std::move(fresh);
    return session.get();
}

GrabResult X11ScreenGrab::grab(const ScreenRegion& region)
{
    const std::lock_guard<std::mutex> lock(mutex);
    GrabResult result;
    // Cleared up front, so a failed grab does not report the previous one's path. The socket
    // branch below also depends on it.
    used_shm = false;
    if (!_session(&result.error))
        return result;
    xcb_connection_t* c = session->c.get();
    const Root& root = session->root;

    // The root window's size now, not at connect time: the screen may have
    // been resized (RandR) since.
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, root.screen->root), nullptr));
    // Falls back to the size known at connect time if the query fails.
    const int screen_w = geometry ? geometry->width : root.screen->width_in_pixels;
    const int screen_h = geometry ? geometry->height : root.screen->height_in_pixels;
    // Comparing with the space left over avoids adding two large numbers, which could overflow. On
    // a screen 1920 wide, left 100 with width 1900 fails because only 1820 columns remain.
    if (region.width <= 0 || region.height <= 0 || region.left < 0 || region.top < 0 ||
        region.width > screen_w - region.left || region.height > screen_h - region.top) {
        result.error = _outside(region, screen_w, screen_h);
        return result;
    }

    const int pad = root.scanline_pad > 0 ? root.scanline_pad : 32;
    // Rounds a row up to the padding unit and converts it to bytes. 5 pixels of 24 bits with a pad
    // of 32 make 120 bits, rounded up to 128, which is 16 bytes. The 64-bit product keeps wide
    // rows from overflowing.
    const int bytes_per_line =
        int((qint64(region.width) * root.format.bits_per_pixel + pad - 1) / pad * pad / 8);
    const std::size_t size = std::size_t(bytes_per_line) * std::size_t(region.height);
    QByteArray rgb(region.width * region.height * 3, Qt::Uninitialized);
    auto* out = reinterpret_cast<std::uint8_t*>(rgb.data());
    // The protocol carries positions and sizes in 16 bits, so they are narrowed only after the
    // check against the screen.
    const auto x = std::int16_t(region.left), y = std::int16_t(region.top);
    const auto w = std::uint16_t(region.width), h = std::uint16_t(region.height);

    bool converted = false;
    // A segment that is large enough is reused, so it grows but does not shrink within a session.
    // The old one goes first, so that both are not held at once.
    if (session->shm && (!session->segment || session->segment->size < size)) {
        session->segment.reset();
        auto segment = std::make_unique<ShmSegment>(c, size);
        if (segment->attached)
            session->segment = std::move(segment);
        else
            session->shm = false;
    }
    if (session->shm) {
        // The reply carries no pixels; by the time it arrives the server has written them into the
        // segment.
        xcb_generic_error_t* raw_error = nullptr;
        Reply<xcb_shm_get_image_reply_t> reply(
            xcb_shm_get_image_reply(c,
                                    xcb_shm_get_image(c, root.screen->root, x, y, w, h, ~0u,
                                                      XCB_IMAGE_FORMAT_Z_PIXMAP, session->segment->seg, 0),
                                    &raw_error));
        Reply<xcb_generic_error_t> error(raw_error);
        if (reply) {
            // Passes the bytes this grab needs, as a reused segment may be larger and hold older
            // pixels past that point.
            converted = x11_zpixmap_to_rgb(session->segment->addr, size, region.width, region.height,
                                           bytes_per_line, root.format, out);
            // Set even if the conversion failed, since the socket would deliver the same pixel
            // format.
            used_shm = true;
        } else {
            // The region was checked above, so the segment is at fault: read
            // through the socket from now on rather than fail every grab.
            session->segment.reset();
            session->shm = false;
        }
    }
    // Reached when shared memory is off, could not be attached or was refused just now.
    if (!used_shm) {
        xcb_generic_error_t* raw_error = nullptr;
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root.screen->root, x, y, w, h, ~0u), &raw_error));
        Reply<xcb_generic_error_t> error(raw_error);
        if (!reply) {
            result.error = _server_error("image", error.get());
            return result;
        }
        // The pixels lie inside the reply, so they are converted before it is freed at the end of
        // this block.
        converted = x11_zpixmap_to_rgb(xcb_get_image_data(reply.get()),
                                       std::size_t(xcb_get_image_data_length(reply.get())), region.width,
                                       region.height, bytes_per_line, root.format, out);
    }
    if (!converted) {
        result.error = QStringLiteral("The X server sent the screen in a pixel format that cannot be read.");
        return result;
    }
    result.ok = true;
    result.pixels.width = region.width;
    result.pixels.height = region.height;
    result.pixels.rgb = std::move(rgb);
    return result;
}

std::unique_ptr<ScreenGrab> make_screen_grab()
{
    // Makes no connection yet; the first grab or window query does.
    return std::make_unique<X11ScreenGrab>();
}

bool X11ScreenGrab::window_gone(quintptr window)
{
    const std::lock_guard<std::mutex> lock(mutex);
    QString error;
    if (!_session(&error))
        return true; // nobody left to show it
    xcb_connection_t* c = session->c.get();
    // The connection lives on, so a refusal (no such window) is taken and
    // freed here rather than left to pile up.
    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window)), &raw_error));
    Reply<xcb_generic_error_t> refused(raw_error);
    // A destroyed window gives no attributes. An unmapped one, or one inside an unmapped parent,
    // is not viewable, so these count as gone too.
    return !attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE;
}

} // namespace ostrel
