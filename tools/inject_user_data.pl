#!/usr/bin/perl
# Writes user data units into an MPEG-2 video elementary stream, for test streams that need user
# data an encoder does not write on its own.
#
#   inject_user_data.pl --captions IN OUT   CEA-608 captions in A53 form ("GA94", type 3) after the
#                                           extensions of every picture header: a roll-up command
#                                           for the first two pictures, then the text
#                                           "ZELNAR CAPTION TEST " two characters a picture
#   inject_user_data.pl --levels IN OUT     "ZELNAR SEQUENCE n" after the extensions of every
#                                           sequence header and "ZELNAR GOP n" after every GOP
#                                           header (n counts from 0), behind any user data there
#
# A unit is placed after its header's extension and user data units, before the next other unit.
use strict;
use warnings;

my ($mode, $in, $out) = @ARGV;
die "usage: $0 --captions|--levels IN OUT\n" unless defined $out && $mode =~ /^--(captions|levels)$/;

open(my $fh, '<:raw', $in) or die "$in: $!\n";
my $data = do { local $/; <$fh> };
close $fh;

my @starts;
while ($data =~ /\x00\x00\x01/g) { push @starts, pos($data) - 3; pos($data) = pos($data) - 2; }
die "$in: no start codes\n" unless @starts;

sub odd_parity { my $c = shift; return (unpack('%32b*', chr($c)) % 2) ? $c : ($c | 0x80); }

my $caption_text = "ZELNAR CAPTION TEST ";
my %count = (seq => 0, gop => 0, pic => 0);
sub unit_for {
  my $level = shift;
  my $n = $count{$level}++;
  if ($level eq 'pic') {
    my @pair = $n < 2 ? (0x14, 0x25)    # roll-up, two rows
        : map { ord(substr($caption_text, ((($n - 2) * 2) + $_) % length($caption_text), 1)) } (0, 1);
    my $cc = pack('CCC', 0xFC, odd_parity($pair[0]), odd_parity($pair[1]))    # field 1, valid
           . pack('CCC', 0xFD, 0x80, 0x80);                                   # field 2, padding
    return "\x00\x00\x01\xB2GA94\x03" . pack('CC', 0x40 | 2, 0xFF) . $cc . "\xFF";
  }
  return "\x00\x00\x01\xB2" . ($level eq 'seq' ? "ZELNAR SEQUENCE $n" : "ZELNAR GOP $n");
}

my %wanted = $mode eq '--captions' ? (pic => 1) : (seq => 1, gop => 1);
my $result = substr($data, 0, $starts[0]);
my $pending = '';
for my $i (0 .. $#starts) {
  my $code = ord(substr($data, $starts[$i] + 3, 1));
  if ($pending ne '' && $code != 0xB5 && $code != 0xB2) {
    $result .= unit_for($pending);
    $pending = '';
  }
  my $end = $i < $#starts ? $starts[$i + 1] : length($data);
  $result .= substr($data, $starts[$i], $end - $starts[$i]);
  my $level = $code == 0xB3 ? 'seq' : $code == 0xB8 ? 'gop' : $code == 0x00 ? 'pic' : '';
  $pending = $level if $level ne '' && $wanted{$level};
}
$result .= unit_for($pending) if $pending ne '';

open(my $oh, '>:raw', $out) or die "$out: $!\n";
print $oh $result;
close $oh;
