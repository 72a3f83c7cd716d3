/*
 * Answers the web view's requests for its two custom schemes, one from the embedded bundle and one
 * from the wiki folder on disk. Each handler turns the URL's path into a bundle key or a file
 * path, opens a stream on the bytes and ends in finish or finish_error, so a request gets one
 * answer. The content policy is copied once at registration and reaches serve_app as its user
 * data; it goes out with HTML only. WebKit takes its own references to the stream and the
 * response, so the code here releases the ones it created.
 */
#include "platform/gtk/schemes.hpp"

#include <libsoup/soup.h>

#include "context/embedded_assets.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::platform::gtk {

namespace {

// The error still belongs to this function after the call, so it is freed here. The request is
// finished afterwards, which is why callers return at once.
void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// `length` is the stream's size in bytes. A null `csp` sends no policy header.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const char* mime,
            const std::string* csp) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, mime);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of its own the response takes its type from them, not from the call above.
  soup_message_headers_append(headers, "Content-Type", mime);
  if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
  // Holds WebKit to the declared type instead of one guessed from the bytes.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Takes ownership of the headers, so unlike the response they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
  const auto* csp = static_cast<const std::string*>(data);
  std::string key = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  if (key.empty() || key == "/") key = "/index.html";
  auto asset = context::load_embedded(key);
  // There are two layers to check: an empty outer value means the bundle has no such key, an error
  // inside it means loading failed.
  if (!asset) return finish_error(request, G_IO_ERROR_NOT_FOUND, "no such file in the bundle: " + key);
  if (!*asset) return finish_error(request, G_IO_ERROR_FAILED, (*asset).error().message);
  // WebKit may read the stream after this function has returned, so the bytes move to a heap
  // string that is deleted with the last reference to the GBytes.
  auto* bytes = new std::string(std::move((*asset)->bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  const std::string mime((*asset)->mime_type);
  finish(request, stream, static_cast<gint64>(g_bytes_get_size(gbytes)), mime.c_str(),
         mime == "text/html" ? csp : nullptr);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = asset_path_from_url_path(webkit_uri_scheme_request_get_path(request));
  // Confinement judges the decoded path, so "%2e%2e%2f" is seen as "../".
  auto confined = fs::confine_to_wiki(path);
  if (!confined) return finish_error(request, G_IO_ERROR_PERMISSION_DENIED, confined.error().message);
  GFile* file = g_file_new_for_path(confined->c_str());
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, &error);
  // A directory leaves both `stream` and `error` null, hence the "not a file" message below.
  GFileInputStream* stream = info && g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR
                                 ? g_file_read(file, nullptr, &error)
                                 : nullptr;
  if (!stream) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, error ? error->message : "not a file: " + path);
  } else {
    gboolean uncertain = FALSE;
    // Without data to look at, the guess rests on the file name alone.
    gchar* type = g_content_type_guess(confined->c_str(), nullptr, 0, &uncertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    finish(request, G_INPUT_STREAM(stream), g_file_info_get_size(info), mime ? mime : "application/octet-stream",
           nullptr);
    g_free(mime);
    g_free(type);
    g_object_unref(stream);
  }
  if (error) g_error_free(error);
  if (info) g_object_unref(info);
  g_object_unref(file);
}

}  // namespace

std::string app_url(const std::string& window_url) { return std::string(kAppScheme) + "://localhost/" + window_url; }

std::string asset_path_from_url_path(const char* url_path) {
  std::string p = url_path ? url_path : "";
  if (!p.empty() && p[0] == '/') p.erase(0, 1);
  // Null for a malformed escape or an encoded zero byte; the path then becomes empty.
  gchar* decoded = g_uri_unescape_string(p.c_str(), nullptr);
  std::string out = decoded ? decoded : "";
  g_free(decoded);
  return out;
}

void register_schemes(WebKitWebContext* context, const std::string& csp) {
  // The policy lives as long as the process: the context is never torn down.
  auto* policy = new std::string(csp);
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve_app, policy, nullptr);
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, kAssetScheme}) {
    // Secure and CORS-enabled: module scripts, crypto.subtle and the clipboard need both.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace fw::platform::gtk
