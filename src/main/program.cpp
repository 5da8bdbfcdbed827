#include "main/program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "embedded/nalvoro_brand_assets.h"
#include "main/app.h"
#include "platform/diagnostics.h"
#include "platform/window_lookup.h"
#include "winmic/cable_branding.h"
#include "winmic/default_switch.h"

namespace nalvoro {
namespace {

bool has_option(std::span<const std::string_view> args, std::string_view option) {
    return std::ranges::find(args, option) != args.end();
}

}  // namespace

bool started_in_tray(std::span<const std::string_view> args) { return has_option(args, "--tray"); }

RgbaImage window_icon() {
    const EmbeddedAsset png = embedded::window_icon_png();
    auto icon = decode_png(png.bytes());
    if (!icon) {
        // The picture is built with the program: a failure is a defect of the build.
        std::fprintf(stderr, "valid png: %s\n", icon.error().c_str());
        std::abort();
    }
    return std::move(*icon);
}

int run_program(std::span<const std::string_view> args) {
    // Creating the services starts nothing; each operation connects on its own.
    const auto services = make_platform_endpoint_services();
    const ShellEntry shell{
        .claim_single_instance = claim_single_instance,
        .bring_existing_window_forward = bring_existing_window_forward,
        .run_window =
            [](const WindowOptions& options, bool in_tray) {
                return run_framework(options, [in_tray](CreationContext& context) {
                    return std::unique_ptr<Application>(
                        create_app(context, in_tray, platform_app_services()));
                });
            },
    };
    return run_program(args, *services, shell);
}

int run_program(std::span<const std::string_view> args, EndpointServices& services,
                const ShellEntry& shell) {
    // 1. Restore the saved default microphone and end; the outcome is told on the standard error
    // stream but does not change the exit code.
    if (has_option(args, "--restore-mic")) {
        print_diagnostic(restore_report_line(restore_default_mic(services)));
        return 0;
    }
    // 2. Rename the cable's endpoints and end with their number.
    if (has_option(args, "--brand-cable")) {
        return brand_cable_endpoints(services);
    }
    // 3-4. One instance: a second start shows the first one's window and ends.
    if (shell.claim_single_instance() == InstanceClaim::already_running) {
        if (!started_in_tray(args)) {
            shell.bring_existing_window_forward("Window Class", "Nalvoro");
        }
        return 0;
    }
    // 5-6. The window and its loop.
    WindowOptions options;
    options.visible = !started_in_tray(args);
    options.icon = window_icon();
    if (const auto ran = shell.run_window(options, started_in_tray(args)); !ran) {
        print_diagnostic("Error: " + ran.error());
        return 1;
    }
    return 0;
}

}  // namespace nalvoro
