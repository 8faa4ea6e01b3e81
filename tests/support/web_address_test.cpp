#include "support/web_address.h"

#include <gtest/gtest.h>

namespace zephyn {
namespace {

TEST(DownloadAddresses, OnlyAbsoluteWebAddressesPass) {
    for (const char* url : {"https://zephyn.example/download", "HTTP://host", "http://10.0.0.1:8080/a?b=c"}) {
        EXPECT_TRUE(is_web_address(url)) << url;
    }
    for (const char* url :
         {"", "file:///C:/Windows/System32/calc.exe", "C:\\evil.exe", "//host/share", "javascript:alert(1)", "https://",
          "https:///path", "ms-settings:", "http://a b", "https://host/\nnext", "/download", "https:/host",
          "zephyn.example/download", "\\\\server\\share\\x.exe", "ftp://zephyn.example/file"}) {
        EXPECT_FALSE(is_web_address(url)) << url;
    }
}

}  // namespace
}  // namespace zephyn
