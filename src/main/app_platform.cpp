// The App's services on this platform: the real audio host, endpoint services, clock, language,
// controller thread, tray, hot key, end-of-session signals and browser.
#include "engine/supervisor.h"
#include "main/app.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/end_signals.h"
#include "platform/open_address.h"
#include "platform/process_end.h"
#include "platform/server_waits.h"
#include "platform/ui_language.h"
#include "winmic/default_switch.h"
#include "winmic/endpoint_queries.h"

namespace nalvoro {

AppServices platform_app_services() {
    std::shared_ptr<EndpointServices> endpoints = make_platform_endpoint_services();
    return AppServices{
        .host = audio::make_default_host(),
        .default_microphone_name = [endpoints] { return default_microphone_name(*endpoints); },
        .restore_default_mic =
            [endpoints](const std::string& selected_microphone) {
                const RestoreResult result =
                    restore_default_mic_at_exit(*endpoints, selected_microphone);
                if (result.kept_file()) {
                    print_diagnostic(restore_report_line(result));
                }
            },
        .abandon_server_waits = abandon_sound_server_waits,
        .quit_waits = {},
        .end_process_now = [] { end_process_now(0); },
        .system_language = system_ui_language,
        .now_ms = unix_time_ms,
        .start_supervisor =
            [](std::shared_ptr<ControlBlock> control) {
                return NamedThread::spawn("supervisor", [control = std::move(control)]() mutable {
                    supervisor_main(std::move(control));
                });
            },
        .tray = {.create_tray = create_tray, .register_hotkey = register_ctrl_alt_n},
        .watch_end_signals = watch_end_signals,
        .open_address = open_web_address,
        .diagnostic = print_diagnostic,
        .font_options = {},
    };
}

}  // namespace nalvoro
