// The image facility. Every argument object is a JSON object of named
// members; resource ids are integers; pixel and file bytes travel as the
// call's raw body, or else as a list of numbers 0..255 in JSON.
//
//   "plugin:image|from_bytes" {bytes?: [u8]}, raw body = the image file's bytes
//        → rid. Decodes PNG, JPEG, ICO (and what else the system's loaders read).
//   "plugin:image|from_path"  {path: text} → rid. Reads and decodes the file.
//   "plugin:image|new"        {rgba?: [u8], width, height}, raw body = the RGBA
//        pixels → rid. The pixels must be exactly width×height×4 bytes.
//   "plugin:image|rgba"       {rid} → the RGBA pixels as raw bytes.
//   "plugin:image|size"       {rid} → {width, height}.
//
// An image stays until "plugin:resources|close" {rid} closes it.

#include "image.hpp"

#include "arguments.hpp"

#include <fstream>

namespace desktop {

// Gives the byte count of an image's RGBA pixels, four bytes to a pixel, or the reason the size is
// refused. A 2x3 image gives 2 * 3 * 4 = 24. "new" relies on it to judge both the two sides and
// the length of the pixels sent.
Result<std::size_t> rgba_length(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0)
        return fail("an image needs a width and a height of at least 1 pixel");
    if (width > k_image_max_side || height > k_image_max_side)
        return fail("an image may be at most {} pixels wide and high, not {}x{}", k_image_max_side, width,
                    height);
    // Each side fits in 15 bits, so the product cannot overflow.
    std::uint64_t length = width * height * 4;
    // A second limit, on the total: two sides that each pass the check above may still multiply to
    // more bytes than one image may hold.
    if (length > k_image_max_bytes)
        return fail("an image of {}x{} pixels is too large", width, height);
    return static_cast<std::size_t>(length);
}

namespace {

// The call's bytes: its raw body, else the list of numbers under `key`.
Result<std::string> bytes_arg(const InvokeRequest& call, const char* key) {
    // A raw body wins over the list: when both are sent, the list is not even looked at.
    if (call.raw_body)
        return *call.raw_body;
    const Json* list = member(call.args, key);
    if (!list || !list->is_array())
        return invalid_arg(call, key, "bytes");
    // Checked before the reserve below, so an oversized list is refused without setting memory
    // aside for it.
    if (list->size() > k_image_max_bytes)
        return fail("invalid args `{}` for command `{}`: more than {} bytes", key, call.command,
                    k_image_max_bytes);
    std::string bytes;
    bytes.reserve(list->size());
    for (const Json& byte : *list) {
        // The integer test comes first because get would throw on text and cut 3.5 down to 3. Both
        // ends of the range are then checked, so 256 is refused and not wrapped to 0.
        if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255)
            return invalid_arg(call, key, "bytes");
        bytes.push_back(static_cast<char>(byte.get<std::uint64_t>()));
    }
    return bytes;
}

// Reads one side of an image. Zero passes here and is left to rgba_length to refuse. A number of
// 2^63 or more turns negative when read as signed, so it fails here.
Result<std::uint64_t> side_arg(const InvokeRequest& call, const char* key) {
    if (const Json* side = member(call.args, key);
        side && side->is_number_integer() && side->get<std::int64_t>() >= 0)
        return side->get<std::uint64_t>();
    return invalid_arg(call, key, "a number of pixels");
}

// Reads the whole file into memory, measuring it first so that the size limit applies before the
// buffer is allocated.
Result<std::string> read_image_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return fail("failed to open the image at path: {}", path);
    file.seekg(0, std::ios::end);
    auto size = file.tellg();
    // tellg answers -1 when the position can't be told, which would become a huge length once cast
    // to unsigned.
    if (size < 0)
        return fail("failed to read the image at path: {}", path);
    if (static_cast<std::uint64_t>(size) > k_image_max_bytes)
        return fail("failed to read the image at path: {}: more than {} bytes", path, k_image_max_bytes);
    // Back to the start: the measuring left the position at the end, where the read would find
    // nothing.
    file.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // A read that comes up short fails the stream, so a file that shrank since it was measured
    // gives an error, not an image with a tail of zero bytes.
    if (!file.read(bytes.data(), size))
        return fail("failed to read the image at path: {}", path);
    return bytes;
}

Result<std::shared_ptr<Image>> image_of(const ResourceTable& resources, const InvokeRequest& call) {
    std::uint64_t rid = TRY(read_rid(call));
    if (auto image = resources.find<Image>(rid))
        return image;
    return fail("resource id {} is not an image", rid);
}

} // namespace

// Reads an optional image id. A missing member is a success holding a null pointer, so a caller
// must check the result for failure and then the pointer for null. A member that is present but no
// integer, JSON null included, is an error.
Result<std::shared_ptr<const Image>> image_member(const ResourceTable& resources, const Json* value) {
    if (!value)
        return std::shared_ptr<const Image>();
    if (!value->is_number_integer() || value->get<std::int64_t>() < 0)
        return fail("invalid icon: expected an image resource id");
    if (auto image = resources.find<Image>(value->get<std::uint64_t>()))
        return std::shared_ptr<const Image>(std::move(image));
    return fail("resource id {} is not an image", value->get<std::uint64_t>());
}

namespace {

using Body = std::function<void(const InvokeRequest& call, const std::shared_ptr<Responder>& responder)>;

// Registers one command under the facility's prefix, so "size" becomes "plugin:image|size". The
// wrapper drops the app handle, which none of these commands use.
void add_command(FacilityTable& table, const char* name, Body body) {
    table.add({fmt::format("plugin:image|{}", name), CommandRun::Task,
               [body = std::move(body)](const AppHandle&, const InvokeRequest& call,
                                        const std::shared_ptr<Responder>& responder) {
                   body(call, responder);
               }});
}

} // namespace

void add_image_facility(FacilityTable& table, std::shared_ptr<ResourceTable> resources) {
    // The shared ending of the three commands that make an image. Only a success reaches the
    // resource table, so a failed call leaves no entry behind to close.
    auto answer_rid = [resources](Result<std::shared_ptr<Image>> image,
                                  const std::shared_ptr<Responder>& responder) {
        if (!image)
            return responder->respond(Failure(image.error()));
        responder->respond(Answer(resources->add(std::move(*image))));
    };
    add_command(table, "from_bytes",
                [answer_rid](const InvokeRequest& call, const std::shared_ptr<Responder>& r) {
                    // The handler returns nothing, so the steps that can fail sit in a lambda
                    // called on the spot: TRY leaves that lambda with the error, and answer_rid
                    // turns it into the reply.
                    answer_rid(
                        [&]() -> Result<std::shared_ptr<Image>> {
                            return decode_image(TRY(bytes_arg(call, "bytes")));
                        }(),
                        r);
                });
    add_command(table, "from_path",
                [answer_rid](const InvokeRequest& call, const std::shared_ptr<Responder>& r) {
                    answer_rid(
                        [&]() -> Result<std::shared_ptr<Image>> {
                            std::string path = TRY(text_member(call, call.args, "path"));
                            return decode_image(TRY(read_image_file(path)));
                        }(),
                        r);
                });
    add_command(table, "new", [answer_rid](const InvokeRequest& call, const std::shared_ptr<Responder>& r) {
        answer_rid(
            [&]() -> Result<std::shared_ptr<Image>> {
                std::uint64_t width = TRY(side_arg(call, "width"));
                std::uint64_t height = TRY(side_arg(call, "height"));
                // The size is settled before the pixels are fetched, so a bad width or height
                // fails without copying them.
                std::size_t length = TRY(rgba_length(width, height));
                std::string rgba = TRY(bytes_arg(call, "rgba"));
                // Too many bytes are refused as well as too few: 2x2 pixels take 16, so 15 and 17
                // both fail. This keeps width, height and pixels in agreement for whoever reads
                // the image later.
                if (rgba.size() != length)
                    return fail("invalid args `rgba` for command `new`: {}x{} pixels take {} bytes, not {}",
                                width, height, length, rgba.size());
                auto image = std::make_shared<Image>();
                image->rgba = std::move(rgba);
                // The narrowing loses nothing, as rgba_length has already bounded both sides.
                image->width = static_cast<std::uint32_t>(width);
                image->height = static_cast<std::uint32_t>(height);
                return image;
            }(),
            r);
    });
    add_command(table, "rgba", [resources](const InvokeRequest& call, const std::shared_ptr<Responder>& r) {
        auto image = image_of(*resources, call);
        if (!image)
            return r->respond(Failure(image.error()));
        // The raw bytes carry no dimensions; a page that needs them asks "size" with the same rid.
        r->respond_bytes((*image)->rgba);
    });
    add_command(table, "size", [resources](const InvokeRequest& call, const std::shared_ptr<Responder>& r) {
        auto image = image_of(*resources, call);
        if (!image)
            return r->respond(Failure(image.error()));
        Answer size;
        size["width"] = (*image)->width;
        size["height"] = (*image)->height;
        r->respond(std::move(size));
    });
}

} // namespace desktop
