/*
 * Runs pcscd as a child process out of one folder of the test directory. The constructor empties
 * that folder, writes a reader.conf, forks into unshare and then polls as a client until a
 * connection succeeds, the child ends or ten seconds pass. The outcome stays in error_, where an
 * empty string means ready. The driver's record and pcscd's log are files in the same folder, read
 * afresh at each call. The folder is the same for every object, so only one may be alive at a
 * time.
 */
#include "private_pcscd.h"

#include <PCSC/winscard.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "testenv.h"

namespace {

std::string home() { return testenv::dir() + "/pcscd"; }
std::string record_file() { return home() + "/controls"; }

// A client that can list the readers and connect to one: a driver that
// failed to load still lists its reader.
std::string try_connect() {
    SCARDCONTEXT context = 0;
    LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (rc != SCARD_S_SUCCESS) return "no context";
    char names[4096];
    DWORD length = sizeof names;
    std::string why;
    rc = SCardListReaders(context, nullptr, names, &length);
    // The names are null-terminated strings followed by one more null, so a length below 2 holds
    // no name.
    if (rc != SCARD_S_SUCCESS || length < 2) {
        why = "no readers";
    } else {
        SCARDHANDLE card = 0;
        DWORD protocol = 0;
        // Read as a C string, names is the first reader alone. Direct sharing needs no card in the
        // field, hence protocol 0.
        rc = SCardConnect(context, names, SCARD_SHARE_DIRECT, 0, &card, &protocol);
        if (rc == SCARD_S_SUCCESS) SCardDisconnect(card, SCARD_LEAVE_CARD);
        else why = "no connection";
    }
    SCardReleaseContext(context);
    return why;
}

}  // namespace

std::string PrivatePcscd::socket() { return home() + "/run/pcscd/pcscd.comm"; }

PrivatePcscd::PrivatePcscd(const std::vector<SimReader>& readers) {
    const std::string d = home();
    // Starting from nothing keeps a socket or record of an earlier run from being taken for this
    // one's.
    std::string ignored = "rm -rf '" + d + "' && mkdir -p '" + d + "/run' '" + d + "/empty'";
    if (std::system(ignored.c_str()) != 0) {
        error_ = "cannot make " + d;
        return;
    }
    {
        // pcscd gives every reader of one driver file the same LUN: each
        // reader gets a copy of its own, and with it a coupler of its own
        std::ofstream conf(d + "/reader.conf");
        // The block around this closes conf, and so flushes it, before pcscd starts and reads it.
        for (size_t i = 0; i < readers.size(); ++i) {
            std::string driver = readers[i].driver;
            if (driver.empty()) {
                driver = d + "/driver" + std::to_string(i) + ".so";
                std::ifstream from(TAVCPL_BUILD_DIR "/pcsc/libtavcpl-ifd.so", std::ios::binary);
                std::ofstream(driver, std::ios::binary) << from.rdbuf();
            }
            conf << "FRIENDLYNAME \"" << readers[i].friendlyName << "\"\nDEVICENAME " << readers[i].device
                 << "\nLIBPATH " << driver << "\n\n";
        }
    }
    setenv("PCSCLITE_CSOCK_NAME", socket().c_str(), 1);
    // The bind mount makes /run/pcscd/pcscd.comm inside the namespace the file socket() names
    // outside. unshare and the final exec both replace their process, so pid_ is pcscd itself and
    // signals reach it.
    const std::string script = "mount --bind '" + d + "/run' /run && { [ ! -d /usr/lib/pcsc/drivers ] || mount --bind '" +
                               d + "/empty' /usr/lib/pcsc/drivers; } && exec pcscd --foreground --config '" + d +
                               "/reader.conf'";
    pid_ = fork();
    if (pid_ == 0) {
        setenv("TAVCPL_IFD_RECORD", record_file().c_str(), 1);
        // The last argument 0 keeps a level the caller has already set.
        setenv("TAVCPL_IFD_LOGLEVEL", "7", 0);
        std::freopen((d + "/pcscd.log").c_str(), "w", stdout);
        std::freopen((d + "/pcscd.log").c_str(), "a", stderr);
        // Mounting needs root, so another user gets a user namespace that maps it to root.
        if (geteuid() == 0)
            execlp("unshare", "unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script.c_str(),
                   static_cast<char*>(nullptr));
        else
            execlp("unshare", "unshare", "--user", "--map-root-user", "--mount", "--propagation", "private", "--",
                   "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        // Reached only if execlp failed; _exit leaves the stdio buffers and exit handlers copied
        // from the test alone.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        struct stat st;
        if (::stat(socket().c_str(), &st) == 0 && (error_ = try_connect()).empty()) return;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped, so the destructor must not signal a number that may be in use
            // again.
            pid_ = -1;
            error_ = "pcscd ended; see " + d + "/pcscd.log";
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error_ = "pcscd not ready (" + error_ + "); see " + d + "/pcscd.log";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PrivatePcscd::~PrivatePcscd() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits up to 250 × 20 ms = 5 s. If the child was reaped here, the next waitpid gives -1, not
    // 0, and no SIGKILL follows.
    for (int i = 0; i < 250 && waitpid(pid_, &status, WNOHANG) != pid_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
}

std::vector<std::string> PrivatePcscd::controls() const {
    std::vector<std::string> lines;
    std::ifstream in(record_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void PrivatePcscd::clear_controls() const { std::remove(record_file().c_str()); }

std::string PrivatePcscd::log() const {
    std::ifstream in(home() + "/pcscd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
