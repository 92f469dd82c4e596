/*
 * Registers the page's scheme on a web context and answers each request made to it. The bridge
 * address is compared first and goes to the registered call handler; other addresses are mapped to
 * a resource path and answered from the GResource data linked into the program. An address with no
 * path or no resource behind it ends in a not-found error.
 */
#include "desktop/gtk/page_scheme.h"

#include <gio/gio.h>

#include <string>
#include <utility>

#include "desktop/content_type.h"
#include "platform/linux/gobject_ptr.h"

namespace quillon::desktop::gtk {
namespace {

// Made from a literal, so data() ends in a null character and can be passed as a C string.
constexpr std::string_view kScheme = "quillon";

void finish_not_found(WebKitURISchemeRequest* request, const char* uri) {
  platform::GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the page: %s", uri));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Outside the bridge branch, the request is finished before this returns. `data` is the handler
// allocated at registration.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (std::string_view(uri) == kBridgeUri) return (*static_cast<PageCallHandler*>(data))(request);
  const std::string path = page_asset_for(uri, webkit_uri_scheme_request_get_path(request));
  if (path.empty()) return finish_not_found(request, uri);
  platform::GBytesPtr bytes(g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) return finish_not_found(request, uri);
  const gsize size = g_bytes_get_size(bytes.get());
  // The stream takes its own reference to the bytes, so the local pointers may go while WebKit
  // still reads.
  platform::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  platform::GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type_of(path)).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, PageCallHandler calls) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());
  // The context owns this heap copy of the handler and frees it through the callback below, so one
  // handler serves every request on that context.
  webkit_web_context_register_uri_scheme(context, kScheme.data(), serve, new PageCallHandler(std::move(calls)),
                                         [](gpointer data) { delete static_cast<PageCallHandler*>(data); });
}

}  // namespace quillon::desktop::gtk
