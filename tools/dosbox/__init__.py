"""The DOSBox harness: sessions (session), readers of their captures (captures) and what ZAV.COM's
screen must show (screen). tools/dosbox/zav_dosbox.py is the run command built on it."""
