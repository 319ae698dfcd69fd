// The controls of the tests' own D2XX driver (tests/link/fake_d2xx.cpp),
// whose devices are pseudo-terminals. The driver is loaded first by its
// path, FAKE_D2XX, so that the library's load by the real driver's name
// finds it. A fixture derives from this beside testing::Test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

struct FakeD2xx {
    // Loads the driver and empties it: no devices, no failure, no calls.
    // Call it as ASSERT_NO_FATAL_FAILURE(load_fake_d2xx()).
    void load_fake_d2xx() {
        fake = dlopen(FAKE_D2XX, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(fake, nullptr) << dlerror();
        setPort = reinterpret_cast<void (*)(int, const char*)>(dlsym(fake, "FakeD2xx_SetPort"));
        failOn = reinterpret_cast<void (*)(const char*)>(dlsym(fake, "FakeD2xx_FailOn"));
        calls = reinterpret_cast<int (*)(char*, int)>(dlsym(fake, "FakeD2xx_Calls"));
        reads = reinterpret_cast<int (*)()>(dlsym(fake, "FakeD2xx_Reads"));
        reinterpret_cast<void (*)()>(dlsym(fake, "FakeD2xx_Reset"))();
    }
    void unload_fake_d2xx() { dlclose(fake); }
    // The driver's entry points called since the load, in order.
    std::string recorded() {
        char buf[2048];
        calls(buf, sizeof buf);
        return buf;
    }

    void* fake = nullptr;
    void (*setPort)(int, const char*) = nullptr;  // device index → the pseudo-terminal behind it
    void (*failOn)(const char*) = nullptr;        // the entry point that fails from now on
    int (*calls)(char*, int) = nullptr;
    int (*reads)() = nullptr;                     // FT_Read calls that brought bytes
};
