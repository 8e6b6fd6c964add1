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

int Usage() {
    std::cerr
        << "usage: vorn-standin-service serve [--scenario NAME|FILE] [--socket PATH] [--state DIR] [--reset]\n"
           "       vorn-standin-service ctl [--socket PATH] COMMAND...\n"
           "commands: inject EVENT "
           "[FIELD=TYPE:VALUE|danger=N|initiator=N|user=UID:NAME|date=SECONDS|rt.N=TYPE:VALUE]...\n"
           "          role UID BITS | drop | fail INTERFACE SLOT CODE | fail-lookup INTERFACE [CODE] | fail clear\n"
           "          latency INTERFACE SLOT MS | push-before-answer EVENT [FIELD=VALUE]... | seed N [DAYS]\n"
           "          step SECONDS | store-hold [on|off] | loop-pause MS | hang-bulk on|off\n"
           "          flood EVENT RATE SECONDS [FIELD=VALUE]... | held | release | state | stop\n"
           "tasks:    clock real|stepped | start TASK | task-state TASK STATE | task-setting TASK FIELD JSON\n"
           "          task-rights LOCAL GROUP | hide-task TASK ROLES | update-fails BOOL | rollback-fails BOOL\n"
           "          counter TASK INDEX VALUE | statistic-type wrong|right\n"
           "          temp-scan UID:NAME [scope=PATH]... [custom=BOOL] [sandbox=BOOL]\n"
           "application state:\n"
           "          popups on|off | sandbox active|inactive | bases 0-3 | rollback-available yes|no\n"
           "          restart-state 0-5 | oas on|off | component SLOT AVAILABILITY [on|off]\n"
           "          policy off|on [TYPE] | policy-lock on|off | policy-locked [SECTION.SETTING]...\n"
           "          policy-details NAME APPLIED GROUP [PROFILE]... | policy-section absent|present USEAEP MANDATORY\n"
           "          app-settings-answer CODE [MESSAGE[:ARG,...]]... | app-settings-answer clear\n"
           "          app-settings-read ROLE CODE|default | backup-overflow CODE | backup-settings MAXMB DAYS "
           "[FOLDER]\n"
           "          backup-fail-restore|backup-fail-remove OBJECTID CODE | backup-add N\n"
           "          backup-save PATH DETECTNAME [DANGER [SIZE]] | backup-added-time OBJECTID FILETIME\n"
           "          backup-remove-soon OBJECTID | backup-remove OBJECTID... | proxy-is ADDRESS\n"
           "          use-qrb No|Extended|Basic | on-access-blocking on|off | backup-remove-calls\n";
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
