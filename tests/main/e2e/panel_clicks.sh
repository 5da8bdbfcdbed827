# The panel clicked as a user clicks it, for scripts/e2e-shell-linux (sourced; uses its helpers
# report, wait_for, setting, is_setting, default_source, is_default, window_of, has_window,
# is_viewable, geometry, start_program, end_of and the variables root, work, bin, py, settings,
# pids).
#
# The controls' places come from the panel's own layout (nalvoro-panel-screenshots
# --layout-only, the same drawing code with the same fonts at scale 1); each click goes to the
# control's centre inside the program's window. A screenshot of the window before each step goes
# into the log folder ($work/panel-*.png, kept with --keep).
#
# Prints: ui_toggle_off, ui_mic_switched, ui_preset_saved, ui_voice_test_files,
# ui_playback_stream, ui_make_default, ui_refresh_kept, ui_output_switched, ui_language,
# ui_quit_exit.

panel_layout_file=""

# scenario language control: the control's centre in the panel, "x y"
panel_at() {
    awk -v s="$1" -v l="$2" -v c="$3" '$1 == s && $2 == l && $3 == c {print $4, $5}' "$panel_layout_file"
}

# x y: a click at a point of the panel
panel_click_xy() {
    local g origin ox oy
    g=$(geometry "$window")
    origin=${g#*+}
    ox=${origin%+*}
    oy=${origin#*+}
    # No --sync: it waits for a motion event, and a second click on the same spot makes none.
    xdotool mousemove "$((ox + $1))" "$((oy + $2))"
    sleep 0.1 # one frame sees the pointer over the control before the press
    xdotool click 1
    sleep 0.2
}

# scenario language control
panel_click() {
    local xy
    xy=$(panel_at "$1" "$2" "$3")
    if [ -z "$xy" ]; then
        echo "panel_clicks: no control '$3' in the layout of $1/$2" >&2
        return 1
    fi
    panel_click_xy ${xy% *} ${xy#* }
}

# name: a screenshot of the window into the log folder
panel_shot() {
    import -window "$window" "$work/panel-$1.png" 2>/dev/null
}

# sources|sinks name: index of the row `name` in the microphone list (the server's sources in
# order, without the cables and "Steam Streaming") or in the cable output list (its sinks that are
# cables), as the panel lists them
panel_list_row() {
    pactl list "$1" | "$py" -c '
import sys
names = [l.split(":", 1)[1].strip() for l in sys.stdin if l.strip().startswith("Description:")]
cable = lambda n: "VB-Audio Virtual Cable" in n or "(Nalvoro)" in n
if sys.argv[1] == "sinks":
    choices = [n for n in names if cable(n)]
else:
    choices = [n for n in names if not cable(n) and "Steam Streaming" not in n]
print(choices.index(sys.argv[2]) if sys.argv[2] in choices else -1)' "$1" "$2"
}

# combo-centre-y row: the centre y of a row of an open list below its box. The combo's box is
# 42 points high; its list starts 6 points below it, rows 34 high and 2 apart.
panel_row_y() {
    echo $(($1 + 21 + 6 + $2 * 36 + 17))
}

# the source names all capture streams read
program_capture_sources() {
    local sources
    sources=$(pactl list short sources)
    pactl list short source-outputs | while read -r _ source _; do
        echo "$sources" | awk -v i="$source" '$1 == i {print $2}'
    done
}

# all playback streams: "sink-input-index sink-name" lines
program_sink_inputs() {
    local sinks
    sinks=$(pactl list short sinks)
    pactl list short sink-inputs | while read -r index sink _; do
        echo "$index $(echo "$sinks" | awk -v i="$sink" '$1 == i {print $2}')"
    done
}

# more|as-many count: whether there are more than, or as many as, `count` playback streams, counted
# afresh at each call
playback_streams() {
    local now
    now=$(program_sink_inputs | wc -l)
    case $1 in
    more) [ "$now" -gt "$2" ] ;;
    as-many) [ "$now" -eq "$2" ] ;;
    esac
}

# seconds file: records the cable's monitor as 48 kHz float mono for that long
record_cable() {
    timeout "$1" parecord --device=cable.monitor --raw --format=float32le --rate=48000 --channels=1 "$2" 2>/dev/null
    return 0
}

# file: the share of the spectrum's energy below 250 Hz, in dB
low_share_db() {
    "$py" - "$1" <<'PY'
import sys
import numpy as np
x = np.fromfile(sys.argv[1], dtype="<f4")
x = x[int(0.3 * 48000):]  # skip the start of the recording
if x.size < 48000 or not np.any(x):
    print("nan")
else:
    spectrum = np.abs(np.fft.rfft(x * np.hanning(x.size))) ** 2
    freqs = np.fft.rfftfreq(x.size, 1 / 48000)
    voice = spectrum[(freqs > 60) & (freqs < 8000)].sum()
    print("%.2f" % (10 * np.log10(spectrum[(freqs > 60) & (freqs < 250)].sum() / voice)))
PY
}

# wav: "rate channels format seconds" from a WAV file's header
wav_facts() {
    "$py" - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
fmt, channels, rate = struct.unpack("<HHI", data[20:28])
bits = struct.unpack("<H", data[34:36])[0]
size = struct.unpack("<I", data[40:44])[0]
print(rate, channels, "float%d" % bits if fmt == 3 else "pcm%d" % bits, "%.1f" % (size / (bits // 8) / rate))
PY
}

# the tray's tooltip title, read as a tray host reads it (sni of scripts/e2e-shell-linux)
panel_tray_tooltip() {
    sni tooltip | sed -n 's/^tooltip\t//p' | tail -1
}

panel_checks() {
    panel_layout_file="$work/panel-layout.txt"
    "$root/build/bin/nalvoro-panel-screenshots" --layout-only main-active settings >"$panel_layout_file" ||
        { echo "panel_clicks: no layout (build nalvoro-panel-screenshots)" >&2; status=1; return; }
    espeak-ng -s 150 -w "$work/speech.wav" \
        "Hello, this is a test of the voice. One two three four five six seven eight nine ten." 2>/dev/null
    local data="$APPDATA/Nalvoro"  # the data folder (settings.json lives in its data/)
    # A second microphone (silent) beside the fed one.
    pactl load-module module-null-source source_name=fakemic2 "description='Fake Microphone 2'" >/dev/null

    start_program panel.log
    wait_for 15 has_window "$program"
    window=$(window_of "$program")
    wait_for 10 is_viewable "$window"
    wait_for 10 is_default cable.monitor
    local lang=en
    panel_shot start

    # ---- the switch: off, then on again
    local off=0
    panel_click main-active $lang enable_switch
    wait_for 6 is_setting on false && wait_for 6 is_default fakemic && off=1
    panel_shot off
    panel_click main-active $lang enable_switch
    wait_for 6 is_setting on true && wait_for 10 is_default cable.monitor || off=0
    report ui_toggle_off "$off" 1

    # ---- the effect: Podcast, saved, and heard on the cable
    paplay --device=fakemic_feed "$work/speech.wav" &
    local feeder=$!
    sleep 0.3
    record_cable 2.5 "$work/cable-studio.raw"
    wait "$feeder"
    local combo_y row_y xy
    xy=$(panel_at main-active $lang preset_combo)
    combo_y=${xy#* }
    panel_click main-active $lang preset_combo
    panel_shot preset-open
    panel_click_xy "${xy% *}" "$(panel_row_y "$combo_y" 1)"
    local preset_saved=0
    wait_for 6 is_setting preset 1 && preset_saved=1
    paplay --device=fakemic_feed "$work/speech.wav" &
    feeder=$!
    sleep 0.3
    record_cable 2.5 "$work/cable-podcast.raw"
    wait "$feeder"
    local studio podcast
    studio=$(low_share_db "$work/cable-studio.raw")
    podcast=$(low_share_db "$work/cable-podcast.raw")
    echo "  cable low-band share: Studio $studio dB, Podcast $podcast dB" >&2
    local heard=0
    "$py" -c 'import sys; s, p = map(float, sys.argv[1:]); sys.exit(0 if p - s > 1.0 else 1)' \
        "$studio" "$podcast" 2>/dev/null && heard=1
    report ui_preset_saved "saved=$preset_saved,heard=$heard" "saved=1,heard=1"

    # ---- the voice test: Record, 2 s of speech, Stop; Play and Stop
    sox "$work/speech.wav" "$work/speech2.wav" trim 0 2 2>/dev/null || cp "$work/speech.wav" "$work/speech2.wav"
    rm -f "$data/ses-testi-ham.wav" "$data/ses-testi-temiz.wav"
    panel_click main-active $lang record
    paplay --device=fakemic_feed "$work/speech2.wav"
    # No screenshot before Stop: on a loaded machine one can take seconds.
    panel_click main-active $lang record # now Stop
    local files="missing"
    if wait_for 5 test -s "$data/ses-testi-temiz.wav" && test -s "$data/ses-testi-ham.wav"; then
        files="$(wav_facts "$data/ses-testi-ham.wav") / $(wav_facts "$data/ses-testi-temiz.wav")"
    fi
    echo "  voice test files: $files ($(stat -c %s "$data/ses-testi-ham.wav" 2>/dev/null) bytes)" >&2
    local files_ok=0
    case "$files" in
    "48000 1 float32 "[23].?" / 48000 1 float32 "[23].?) files_ok=1 ;;
    esac
    report ui_voice_test_files "$files_ok" 1
    panel_shot recorded

    local before count stopped=0 started=0 default_sink
    default_sink=$(pactl get-default-sink)
    before=$(program_sink_inputs)
    count=$(echo "$before" | wc -l)
    panel_click main-active $lang play
    wait_for 5 playback_streams more "$count" &&
        comm -13 <(echo "$before" | sort) <(program_sink_inputs | sort) | grep -q " $default_sink\$" && started=1
    panel_click main-active $lang play # now Stop
    wait_for 5 playback_streams as-many "$count" && stopped=1
    report ui_playback_stream "started=$started,stopped=$stopped" "started=1,stopped=1"

    # ---- the second microphone
    local row switched=0
    row=$(panel_list_row sources "Fake Microphone 2")
    xy=$(panel_at main-active $lang mic_combo)
    panel_click main-active $lang mic_combo
    panel_shot mic-open
    panel_click_xy "${xy% *}" "$(panel_row_y "${xy#* }" "$row")"
    # The controller moves the pipeline on its next cycle.
    wait_for 6 is_setting mic "Fake Microphone 2" && wait_for 10 program_reads_only fakemic2 fakemic &&
        switched=1
    report ui_mic_switched "$switched" 1

    # ---- the settings page
    panel_click main-active $lang settings
    panel_shot settings
    local make_default=0
    panel_click settings $lang make_default
    wait_for 6 is_setting make_default false && wait_for 10 is_default fakemic && make_default=1
    panel_click settings $lang make_default
    wait_for 6 is_setting make_default true && wait_for 10 is_default cable.monitor || make_default=0
    report ui_make_default "$make_default" 1

    pactl load-module module-null-sink sink_name=cable_b \
        "sink_properties='device.description=\"CABLE-B Input (VB-Audio Virtual Cable)\"'" >/dev/null
    panel_click settings $lang refresh
    sleep 1
    local kept=0
    wait_for 6 is_setting out "CABLE Input (VB-Audio Virtual Cable)" &&
        program_sink_inputs | grep -q " cable\$" && kept=1
    report ui_refresh_kept "$kept" 1

    # ---- the second cable, chosen in the list: the render stream moves to it and "out" is saved
    local cable_b="CABLE-B Input (VB-Audio Virtual Cable)" output_switched=0
    row=$(panel_list_row sinks "$cable_b")
    xy=$(panel_at settings $lang output_combo)
    panel_click settings $lang output_combo
    panel_shot output-open
    panel_click_xy "${xy% *}" "$(panel_row_y "${xy#* }" "$row")"
    wait_for 6 is_setting out "$cable_b" && wait_for 10 program_plays_only cable_b cable &&
        output_switched=1
    report ui_output_switched "$output_switched" 1

    local languages="" tip_en tip_tr tip_back
    tip_en=$(panel_tray_tooltip)
    panel_click settings en turkish
    wait_for 6 is_setting lang tr && languages="tr"
    tip_tr=$(panel_tray_tooltip)
    panel_shot turkish
    panel_click settings tr english
    wait_for 6 is_setting lang en && languages="$languages,en"
    tip_back=$(panel_tray_tooltip)
    echo "  tray tooltip: '$tip_en' -> '$tip_tr' -> '$tip_back'" >&2
    local tips=0
    [ -n "$tip_tr" ] && [ "$tip_tr" != "$tip_en" ] && [ "$tip_back" = "$tip_en" ] && tips=1
    report ui_language "$languages,tooltip=$tips" "tr,en,tooltip=1"

    # ---- Quit
    panel_click settings en quit
    end_of "$program"
    local quit_code=$exit_code
    # Generous: on a loaded machine the sound server can take a while to answer.
    wait_for 15 is_default fakemic
    wait_for 15 is_setting on true
    report ui_quit_exit "$quit_code,default=$(default_source),on=$(setting on)" "0,default=fakemic,on=true"
}

# new old: a playback stream plays into the sink `new` and none into `old`
program_plays_only() {
    local playing
    playing=$(program_sink_inputs | cut -d' ' -f2)
    echo "$playing" | grep -qx "$1" && ! echo "$playing" | grep -qx "$2"
}

# new old: a capture stream reads the source `new` and none reads `old` (the fake microphone's
# own remapping reads the feed's monitor, never these two)
program_reads_only() {
    local reading
    reading=$(program_capture_sources)
    echo "$reading" | grep -qx "$1" && ! echo "$reading" | grep -qx "$2"
}
