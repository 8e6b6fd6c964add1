// vorn-standin-service: plays the product's service for the program and its tests.
//
//   vorn-standin-service serve [--scenario NAME|FILE] [--socket PATH] [--state DIR] [--reset]
//   vorn-standin-service ctl [--socket PATH] COMMAND...

#include <iostream>
#include <string>
#include <vector>

#include "control_client.h"
#include "qel_common/product_paths.h"
#include "service.h"

namespace {

// Prints the help to stderr, its command list taken from ControlCommands() so a new command shows
// up by itself, and returns 64, which main passes on as the exit code, distinct from the 1 of a
// run that failed.
int Usage() {
    std::cerr << "usage: vorn-standin-service serve [--scenario NAME|FILE] [--socket PATH] [--state DIR] [--reset]\n"
                 "       vorn-standin-service ctl [--socket PATH] COMMAND...\n"
                 "commands:\n";
    // arguments is tested by its first character, so a command that takes none needs an empty text
    // there, not null, and is printed without a trailing space.
    for (const product_service::ControlCommand& command : product_service::ControlCommands())
        std::cerr << "  " << command.name << (*command.arguments ? " " : "") << command.arguments << "\n";
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    std::string socketPath = qel::tools::ControlSocketPath();
    if (args[0] == "serve") {
        product_service::ServiceOptions options;
        options.socketPath = socketPath;
        options.stateDir = qel::tools::ProductPath("/var/opt/ornaveld/vorn/private/standin");
        options.scenarioDir = VORN_STANDIN_SCENARIO_DIR;
        for (std::size_t i = 1; i < args.size(); ++i) {
            // An option given last has no value: for "serve --socket", i + 1 is 2 and so is the
            // size, no branch matches and the usage is printed.
            const bool hasValue = i + 1 < args.size();
            if (args[i] == "--scenario" && hasValue) {
                options.scenario = args[++i];
            } else if (args[i] == "--socket" && hasValue) {
                options.socketPath = args[++i];
            } else if (args[i] == "--state" && hasValue) {
                options.stateDir = args[++i];
            } else if (args[i] == "--reset") {
                options.reset = true;
            } else {
                return Usage();
            }
        }
        try {
            product_service::Service service(options);
            return service.Run();
        } catch (const std::exception& e) {
            std::cerr << "vorn-standin-service: " << e.what() << "\n";
            return 1;
        }
    }
    if (args[0] == "ctl") {
        std::size_t first = 1;
        // Recognised directly after ctl only; the words from first on are the command, so "ctl
        // --socket PATH" with nothing behind it makes first 3 of 3 words and prints the usage.
        if (args.size() > 2 && args[1] == "--socket") {
            socketPath = args[2];
            first = 3;
        }
        if (first >= args.size()) return Usage();
        const product_service::codec::ControlAnswer answer =
            product_service::codec::ControlClient(socketPath).Run({args.begin() + first, args.end()});
        (answer.result < 0 ? std::cerr : std::cout) << answer.text;
        return answer.result < 0 ? 1 : 0;
    }
    return Usage();
}
