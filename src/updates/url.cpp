#include "src/updates/url.h"

#include <memory>

#include <curl/curl.h>

namespace tarvo::updates {

Expected<std::string> check_url(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return failure("the URL contains a NUL byte");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return failure("out of memory");
  const std::string owned(text);
  if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0))
    return failure(curl_url_strerror(code));
  char* scheme = nullptr;
  if (CURLUcode code = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0)) return failure(curl_url_strerror(code));
  std::string out(scheme);
  curl_free(scheme);
  return out;
}

}  // namespace tarvo::updates
