// velloria-server: the diary server stand-in.
#include "demo_diary.h"
#include "diary_server.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

using namespace velloria::server;

namespace {

// Goes to stdout for --help and to stderr after a mistake. The defaults named here are set
// separately in main and in ServerOptions, so a changed default has to be changed in both places.
const char* const kUsage =
    "usage: velloria-server [options]\n"
    "  --port N              port to listen on, 0 for any free one (default 8787)\n"
    "  --host ADDRESS        address to listen on (default 127.0.0.1)\n"
    "  --data FILE           the server's SQLite file (default velloria-server.db)\n"
    "  --add-account PHONE   create PHONE, or set its password, reading the password from\n"
    "                        standard input, then exit\n"
    "  --demo                make sure the demo account exists, with a fresh random password,\n"
    "                        and print \"demo account: PHONE PASSWORD\"\n"
    "  --demo-diary          with --demo: give a demo account without entries four weeks of\n"
    "                        sample entries (summaries follow on the first sync)\n"
    "  --faults              accept injected faults on /_faults (tests only)\n"
    "  --bcrypt-cost N       bcrypt cost for new passwords (default 10)\n"
    "  --help                show this text\n";

constexpr const char* kDemoPhone = "13800000000";

// A signal handler receives nothing but the signal number, so the server it should stop has to be
// reachable from here. It stays null until main is about to serve.
DiaryServer* running = nullptr;

void onSignal(int)
{
    if (running) running->stop();
}

std::string randomPassword()
{
    // Leaves out characters easily misread when copied by hand: i, l, o, their capitals, 0 and 1.
    // That leaves 23 + 23 + 8 = 54 characters, so 12 of them give about 69 bits.
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKMNPQRSTUVWXYZ23456789";
    std::string out;
    for (int i = 0; i < 12; ++i)
        out += alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // QDate, QRandomGenerator and friends
    ServerOptions options;
    options.dataPath = "velloria-server.db";
    int port = 8787;
    std::string addAccount;
    bool demo = false;
    bool demoDiary = false;

    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // Advances i through the reference, so the loop does not read the value as an option. The
        // next argument is taken whatever it looks like: "--data --demo" names a file "--demo".
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "%s needs a value\n%s", qPrintable(a), kUsage);
                std::exit(2);
            }
            return args[++i].toStdString();
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--port") {
            port = std::atoi(value().c_str());
        } else if (a == "--host") {
            options.host = value();
        } else if (a == "--data") {
            options.dataPath = value();
        } else if (a == "--add-account") {
            addAccount = value();
        } else if (a == "--demo") {
            demo = true;
        } else if (a == "--demo-diary") {
            demoDiary = true;
        } else if (a == "--faults") {
            options.faults = true;
        } else if (a == "--bcrypt-cost") {
            options.bcryptCost = std::atoi(value().c_str());
        } else {
            std::fprintf(stderr, "unknown option %s\n%s", qPrintable(a), kUsage);
            return 2;
        }
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "--port must be between 0 (any free port) and 65535\n");
        return 2;
    }

    try {
        // Opens the database, creating the file if needed, and registers the routes, but does not
        // listen yet, so the account work below is finished before a client can connect.
        DiaryServer server(options);
        // This branch returns before serving and comes before --demo, which is ignored when both
        // are given.
        if (!addAccount.empty()) {
            std::string password;
            // Reading from standard input keeps the password out of the process list and the shell
            // history. getline drops the newline, so an empty line counts as no password.
            std::getline(std::cin, password);
            if (password.empty()) {
                std::fprintf(stderr, "no password on standard input\n");
                return 2;
            }
            server.db().setAccount(addAccount, password);
            std::printf("account %s ready\n", addAccount.c_str());
            return 0;
        }
        if (demo) {
            const std::string password = randomPassword();
            // Each start with --demo replaces the password but leaves the account's entries and
            // existing sign-ins in place.
            server.db().setAccount(kDemoPhone, password);
            std::printf("demo account: %s %s\n", kDemoPhone, password.c_str());
            // Nested under --demo, so --demo-diary alone does nothing. The count is 0, and nothing
            // is printed, when the account already has entries.
            if (demoDiary) {
                const int seeded = seedDemoDiary(server.db(), kDemoPhone, QDate::currentDate());
                if (seeded > 0) std::printf("demo diary: %d sample entries\n", seeded);
            }
            // serve blocks below, and stdout is buffered when it goes to a pipe or file, so
            // without this a script waiting for the password would not see it.
            std::fflush(stdout);
        }
        // Set before the handlers are installed; the other way round, a signal arriving in between
        // would find null and be swallowed.
        running = &server;
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        // The callback prints the port really bound, which with --port 0 is the one way to learn
        // it. Control stays in serve until a signal stops the server.
        const bool served = server.serve(port, [&](int bound) {
            std::printf("velloria-server listening on http://%s:%d\n", options.host.c_str(), bound);
            std::fflush(stdout);
        });
        if (!served) {
            std::fprintf(stderr, "cannot listen on %s:%d\n", options.host.c_str(), port);
            return 1;
        }
    } catch (const std::exception& e) {
        // Start-up failures such as a database that cannot be opened end here with status 1;
        // mistakes on the command line end with 2.
        std::fprintf(stderr, "velloria-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
