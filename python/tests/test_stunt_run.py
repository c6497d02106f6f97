"""Plays the menu to a stunt run's result page through `stuntline --driver`, from a fresh data
folder, the way a person would: through the login scene and the menu's offers, on foot to the
nearest vehicle, along the course and over the jump."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from stuntline_driver import DriverError, Stuntline  # noqa: E402

PROGRAM = os.environ.get("STUNTLINE_PROGRAM", "build/release/app/stuntline")


@pytest.fixture
def game(tmp_path):
    if not os.path.exists(PROGRAM):
        pytest.skip(f"no program at {PROGRAM} (set STUNTLINE_PROGRAM)")
    with Stuntline(PROGRAM, tmp_path / "data", args=["--clock", "2026-06-01 09:00:00"]) as g:
        yield g


def to_the_stunt_level(game):
    game.wait("scene LoginScene|Menu", within=60)
    for toggle in ("PrivacyPolicyToggle", "UserAgreementToggle", "GuestButton"):
        game.press(toggle, if_shown=True)
        game.wait("seconds 0.3")
    game.wait("scene Menu")
    game.wait("seconds 0.6")
    game.press("SubscriptionCloseButton", if_shown=True)
    game.wait("seconds 0.6")
    game.press("ClaimDay1", if_shown=True)
    game.wait("button PlayButton")
    game.press("PlayButton")
    game.wait("button StuntModeButton")
    game.press("StuntModeButton")
    game.wait("scene GRGame")
    game.wait("page Loading hidden")
    game.wait("button DiscountCloseButton", within=5)
    game.wait("seconds 0.3")
    game.press("DiscountCloseButton")


def into_the_nearest_vehicle(game):
    fields = game.status()["fields"]
    vehicle = fields["vehicle"]
    game.do(f"axis Horizontal {1 if fields['turn'] > 0 else -1}")
    game.wait(f"vehicle faced {vehicle}", within=4)
    game.do("axis Horizontal 0")
    game.do("axis Vertical 1")
    game.wait("button DriveButton", within=10)
    game.do("axis Vertical 0")
    game.press("DriveButton")
    game.wait(f"vehicle driven {vehicle}", within=5)
    return vehicle


def over_the_jump(game, kmh=75):
    """Steers for the landing ramp beyond the gap at the course's speed until the run ends."""
    for _ in range(600):
        fields = game.status()["fields"]
        if fields["run"].startswith("ended"):
            return fields
        speed = fields["speed"] * 3.6
        steer = max(-1.0, min(1.0, fields.get("LandingRamp.turn", 0.0) / 25.0))
        throttle = 1 if speed < kmh - 2 else 0
        game.do(f"drive {throttle} 0 {steer:.3f}")
        try:
            game.wait("run ended", within=0.25)
        except DriverError:
            pass
    pytest.fail("the run never ended")


def test_the_menu_to_a_stunt_runs_result_page(game):
    to_the_stunt_level(game)
    # The saved state, as `stuntline state` prints it, while the game plays.
    assert game.state()["preferences"]["CurrentDay"] == 1
    assert game.status()["fields"]["run"] == "not started"
    into_the_nearest_vehicle(game)
    assert game.status()["fields"]["mode"].startswith("driving")
    game.do("drive 0 1 0")
    ended = over_the_jump(game)
    assert ended["run"] == "ended: result page", ended
    answer = game.wait("run ended")
    assert answer["fields"]["page"] == "ResultPage"
    # The result page's buttons come in after a moment: a person taps them once they are there.
    game.wait("button NextButton", within=5)
    assert "NextButton" in game.status()["fields"]["buttons"]
    # The answers carry what the transcript said, with its fields.
    shown = [e for e in game.transcript if e["kind"] == "page" and e["text"] == "ResultPage shown"]
    assert shown
    cash = game.status()["fields"]["cash"]
    game.expect(f"cash = {cash}")
    with pytest.raises(DriverError) as failed:
        game.expect(f"cash > {cash}")
    assert "cash is" in failed.value.answer["text"]
    assert game.quit() == 0
    assert game.transcript[-1]["kind"] == "summary"


def test_a_peer_without_the_sessions_key_is_turned_away(tmp_path):
    if not os.path.exists(PROGRAM):
        pytest.skip(f"no program at {PROGRAM} (set STUNTLINE_PROGRAM)")
    import json
    import socket
    import subprocess

    process = subprocess.Popen([PROGRAM, "--driver", "0", "--json", "--offline", "--data-dir", str(tmp_path / "data")],
                               stdout=subprocess.PIPE, text=True)
    try:
        for text in process.stdout:
            fields = json.loads(text).get("fields", {})
            if "port" in fields:
                break
        with socket.create_connection(("127.0.0.1", fields["port"]), timeout=30) as peer:
            peer.sendall(b'{"do": "press PlayButton"}\n')
            answer = json.loads(peer.makefile("r").readline())
        assert not answer["ok"]
        assert "key" in answer["text"]
        for _ in process.stdout:
            pass
        assert process.wait(timeout=60) == 0
    finally:
        if process.poll() is None:
            process.kill()


def test_a_stop_signal_while_the_game_waits_for_its_driver_ends_the_session(tmp_path):
    if not os.path.exists(PROGRAM):
        pytest.skip(f"no program at {PROGRAM} (set STUNTLINE_PROGRAM)")
    import signal

    game = Stuntline(PROGRAM, tmp_path / "data", args=["--offline"])
    game.wait("scene Menu", within=30)
    game.process.send_signal(signal.SIGTERM)
    assert game.process.wait(timeout=60) == 143
    game._reader_thread.join(timeout=10)
    assert game.transcript[-1]["kind"] == "summary"
    assert game.transcript[-1]["text"].startswith("stopped by SIGTERM after ")
