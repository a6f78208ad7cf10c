# update_host.pl COMMAND...: runs the command while 127.0.0.1:80 answers one request with the file "version".
# The request goes into the file "request". Needs a network namespace of its own.
use strict;
use IO::Socket::INET;

system('ip link set lo up') == 0 or exit 99;
my $listener = IO::Socket::INET->new(LocalAddr => '127.0.0.1:80', Listen => 1) or exit 99;
my $server = fork;
if ($server == 0) {
  my $client = $listener->accept;
  open my $request, '>', 'request' or die;
  while (<$client>) { print $request $_; last if $_ eq "\r\n" }
  close $request;
  open my $version, '<', 'version' or die;
  print $client "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
  print $client $_ while <$version>;
  exit;
}
my $status = system(@ARGV) >> 8;
kill 'TERM', $server;
exit $status;
