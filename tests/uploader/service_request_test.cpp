/*
 * Tests percent-escaping for path segments and query values, checks that ServiceRequest::New
 * accepts only http and https addresses, and checks how UploadServiceURL reads GVX_UPLOAD_URL. The
 * environment test changes a process-wide variable and at the end puts back its earlier value, or
 * unsets it.
 */
#include "uploader/service_request.h"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "uploader/service_address.h"

namespace gvx::uploader {
namespace {

TEST(ServiceRequestTest, Escaping) {
    struct Case {
        std::string text;
        std::string segment;
        std::string query;
    };
    // Unreserved characters pass through. A space becomes %20 in a segment but + in a query value.
    // Reserved characters and non-ASCII bytes become upper-case %XX in both.
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
        {"a b.tar.gz", "a%20b.tar.gz", "a+b.tar.gz"},
        {"x?y#z&w=v/+%", "x%3Fy%23z%26w%3Dv%2F%2B%25", "x%3Fy%23z%26w%3Dv%2F%2B%25"},
        {"\xc3\xa9", "%C3%A9", "%C3%A9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapePathSegment(c.text), c.segment) << c.text;
        EXPECT_EQ(escapeQueryValue(c.text), c.query) << c.text;
    }
}

TEST(ServiceRequestTest, OnlyHttpAddressesMakeARequest) {
    EXPECT_TRUE(ServiceRequest::New("HEAD", "http://127.0.0.1:8080/api/uploads/x"));
    EXPECT_TRUE(ServiceRequest::New("HEAD", "https://upload.example/api/uploads/x"));
    for (const char* url : {"file:///etc/passwd", "ftp://host/x", "not a url"}) {
        auto request = ServiceRequest::New("HEAD", url);
        EXPECT_FALSE(request) << url;
    }
}

TEST(ServiceRequestTest, ServiceAddressComesFromTheEnvironmentOrTheDefault) {
    const char* saved = std::getenv("GVX_UPLOAD_URL");
    // The value is copied because the pointer getenv returned may be invalidated by the setenv and
    // unsetenv calls below.
    std::string keep = saved != nullptr ? saved : "";
    struct Case {
        const char* value;  // null: unset
        std::string url;
    };
    const Case cases[] = {
        {nullptr, kDefaultUploadURL},
        {"", kDefaultUploadURL},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080//", "http://127.0.0.1:8080"},
    };
    for (const auto& c : cases) {
        if (c.value == nullptr) {
            ::unsetenv("GVX_UPLOAD_URL");
        } else {
            ::setenv("GVX_UPLOAD_URL", c.value, 1);
        }
        EXPECT_EQ(UploadServiceURL(), c.url) << (c.value ? c.value : "(unset)");
    }
    if (saved != nullptr) {
        ::setenv("GVX_UPLOAD_URL", keep.c_str(), 1);
    } else {
        ::unsetenv("GVX_UPLOAD_URL");
    }
}

}  // namespace
}  // namespace gvx::uploader
