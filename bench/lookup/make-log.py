#!/usr/bin/env python3
# Writes a web server access log in the combined log format whose client
# addresses come from the real table: one random address in each of many
# random ranges, IPv4 and (one line in ten) IPv6, each client making a few
# requests. The log is for the benchmark only and stays out of git.
#
#   make-log.py DATABASE OUTPUT [MEGABYTES]
#
# DATABASE is a table written by `zelvora-server import`.
import ipaddress
import random
import sqlite3
import sys

AGENTS = [
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15",
    "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 MicroMessenger/8.0.44(0x18002c2c) NetType/WIFI Language/zh_CN",
    "Mozilla/5.0 (Linux; Android 13; V2227A) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/105.0.5195.136 Mobile Safari/537.36",
    "curl/8.5.0",
    "Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)",
]
PATHS = ["/", "/index.html", "/MessBoard.asp?page=2", "/static/site.css", "/lookup?ip=8.8.8.8",
         "/api/v1/ip/114.114.114.114", "/favicon.ico", "/images/logo.png", "/wp-login.php",
         "/download/zelvora2007.zip?from=home&ref=top"]
REFERERS = ["-", "https://www.example.com/", "https://search.example.cn/s?wd=ip%E5%9C%B0%E5%9D%80",
            "http://192.0.2.10/index.html"]
STATUSES = [200] * 12 + [304, 301, 404, 404, 500]


def clients(db, count, rng):
    v4 = db.execute("SELECT first_ip, last_ip FROM ip_range").fetchall()
    v6 = db.execute("SELECT first_ip, last_ip FROM ip6_range").fetchall()
    for _ in range(count):
        if v6 and rng.random() < 0.1:
            first, last = rng.choice(v6)
            a = rng.randint(int.from_bytes(first, "big"), int.from_bytes(last, "big"))
            yield str(ipaddress.IPv6Address(a))
        else:
            first, last = rng.choice(v4)
            yield str(ipaddress.IPv4Address(rng.randint(first, last)))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__ if __doc__ else "usage: make-log.py DATABASE OUTPUT [MEGABYTES]")
    database, output = sys.argv[1], sys.argv[2]
    size = int(float(sys.argv[3]) * 1e6) if len(sys.argv) > 3 else 200_000_000
    rng = random.Random(2007)
    db = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
    pool = list(clients(db, 200_000, rng))
    written = 0
    second = 0
    with open(output, "w", encoding="utf-8", newline="\n") as out:
        lines = []
        while written < size:
            second += rng.randint(0, 2)
            stamp = "13/Dec/2026:%02d:%02d:%02d +0800" % (second // 3600 % 24, second // 60 % 60, second % 60)
            line = '%s - - [%s] "GET %s HTTP/1.1" %d %d "%s" "%s"\n' % (
                rng.choice(pool), stamp, rng.choice(PATHS), rng.choice(STATUSES),
                rng.randint(0, 60000), rng.choice(REFERERS), rng.choice(AGENTS))
            lines.append(line)
            written += len(line.encode())
            if len(lines) >= 10000:
                out.writelines(lines)
                lines.clear()
        out.writelines(lines)
    print(f"{output}: {written / 1e6:.0f} MB", file=sys.stderr)


if __name__ == "__main__":
    main()
