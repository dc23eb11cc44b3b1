// Headers precompiled once for every test program: the test framework, the stand-in server
// library and what the library header carries.
#include "pch.h"

#include <condition_variable>
#include <filesystem>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
