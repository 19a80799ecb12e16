"""nginx on a free loopback port for the benchmarks, with a configuration of its own."""
import os
import shutil
import socket
import subprocess
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class nginx:
    """nginx serving root. With log, each request's status, method, path, body bytes and Range
    go to self.log, and requests() reads them."""

    def __init__(self, work, root, log=False):
        self.dir = os.path.join(work, "nginx")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(os.path.join(self.dir, "tmp"))
        self.log = os.path.join(self.dir, "access.log")
        port = free_port()
        user = "user root;\n" if os.geteuid() == 0 else ""
        temp = "".join(f"  {k}_temp_path {self.dir}/tmp/{k};\n"
                       for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        access = (f"""  log_format update '$status $request_method $request_uri $body_bytes_sent "$http_range"';
  access_log {self.log} update;
""" if log else "  access_log off;\n")
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""{user}daemon off;
worker_processes {1 if log else "auto"};
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log;
events {{ worker_connections 512; }}
http {{
{access}  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  default_type application/octet-stream;
{temp}  server {{ listen 127.0.0.1:{port}; root {root}; }}
}}
""")
        self.proc = subprocess.Popen(["nginx", "-p", self.dir, "-e", f"{self.dir}/error.log", "-c", conf])
        self.url = f"http://127.0.0.1:{port}"
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        sys.exit("nginx did not start")

    def requests(self):
        """(status, path, bytes) of every request logged so far, then the log is emptied."""
        time.sleep(0.2)  # nginx writes its log line after the response
        with open(self.log) as f:
            lines = f.read().splitlines()
        open(self.log, "w").close()
        os.kill(self.proc.pid, 10)  # SIGUSR1: reopen the log
        out = []
        for line in lines:
            status, _, path, sent = line.split(" ", 4)[:4]
            out.append((int(status), path, int(sent)))
        return out

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
