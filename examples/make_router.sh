#!/bin/sh
# Builds the sample router tree examples/router through the kestrel tool,
# so every module file holds all its keys in the library's own layout, and
# the sample backups examples/backup.txt and examples/backup.enc (password
# "kestrel-demo") of another router with a few settings changed:
#   sh examples/make_router.sh build/tools/kestrel
set -eu
K=$(realpath "$1")
EX=$(cd "$(dirname "$0")" && pwd)
R=$EX/router
rm -rf "$R"
mkdir -p "$R/etc/rc.d/init.d" "$R/etc/scripts" "$R/etc/alt1" "$R/bin" "$R/usr/sbin" \
    "$R/var/data/authorized_keys" "$R/var/data/tfa/totp" "$R/opt/modbus-gw/etc" "$R/tmp" \
    "$R/usr/share/zoneinfo"
printf '*\n!.gitignore\n' > "$R/tmp/.gitignore"
printf 'PROFILE=\n' > "$R/etc/settings"
: > "$R/etc/alt1/.keep"

# Stand-ins for the firmware's programs: they say what they would do.
for s in autoup backrt dns dyndns eth fw fw6 gre gre1 gre2 gre3 gre4 http inet \
    ipsec ipsec1 ipsec2 ipsec3 ipsec4 l2tp mwan1 nat nat6 ntp openvpn openvpn1 \
    openvpn2 openvpn3 openvpn4 pam port1 port2 ppp pppoe pptp sms snmp ssh syslog \
    vlan vlan1 vlan2 vlan3 vrrp wifi1 wireguard wireguard1 wireguard2 wireguard3 \
    wireguard4; do
    cat > "$R/etc/rc.d/init.d/$s" <<EOS
#!/bin/sh
# Stand-in for the service script $s of the firmware.
echo "$s: would \${1:-run} the service"
EOS
    chmod 755 "$R/etc/rc.d/init.d/$s"
done
cat > "$R/bin/cp" <<'EOS'
#!/bin/sh
# Stand-in for /bin/cp.
echo "cp: would copy $1 to $2"
EOS
cat > "$R/bin/grep" <<'EOS'
#!/bin/sh
# Stand-in for /bin/grep: the account check of a restore.
exec /bin/grep "$@"
EOS
for t in adduser deluser; do
    cat > "$R/usr/sbin/$t" <<EOS
#!/bin/sh
# Stand-in for /usr/sbin/$t.
echo "$t: would run with \$*"
EOS
done
chmod 755 "$R/bin/cp" "$R/bin/grep" "$R/usr/sbin/adduser" "$R/usr/sbin/deluser"
echo "Stand-in zone file" > "$R/usr/share/zoneinfo/GMT-01"

cat > "$R/etc/passwd" <<'EOS'
root:x:0:0:root:/root:/bin/sh
daemon:x:999:999:daemon:/var/empty:/bin/false
admin:x:1000:1000:Site administrator:/home/admin:/bin/sh
EOS
cat > "$R/etc/shadow" <<'EOS'
root:$6$kX9q$R0uT3rDemoHashOnlyNotARealPassword0123456789abcdefABCDEF:19700:0:99999:7:::
daemon:*:19700:0:99999:7:::
admin:$6$pL2w$AdminDemoHashOnlyNotARealPassword0123456789abcdefABCDEF:19700:0:99999:7:::
EOS
chmod 600 "$R/etc/shadow"
cat > "$R/etc/rc.d/rc.local" <<'EOS'
#!/bin/sh
# Site start-up script.
logger "router started at site 14"
EOS
cat > "$R/etc/scripts/ip-up.local" <<'EOS'
#!/bin/sh
logger "WAN up: $1 $4"
EOS
cat > "$R/etc/scripts/ipsec1-up.local" <<'EOS'
#!/bin/sh
logger "tunnel to headquarters is up"
EOS
echo "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDemoKeyOfTheSiteAdministrator0000000000 admin@laptop" \
    > "$R/var/data/authorized_keys/admin"
chmod 644 "$R/var/data/authorized_keys/admin"
echo "JBSWY3DPEHPK3PXPDEMOSECRET" > "$R/var/data/tfa/totp/admin"
chmod 600 "$R/var/data/tfa/totp/admin"
cat > "$R/opt/modbus-gw/etc/settings" <<'EOS'
MOD_MODBUS_GW_ENABLED=1
MOD_MODBUS_GW_PORT=502
MOD_MODBUS_GW_UNIT=17
EOS
cat > "$R/etc/settings.userware" <<'EOS'
USERWARE_ENABLED=1
USERWARE_APPS="modbus-gw"
EOS

set_() { "$K" --root "$R" set "$@"; }

CA='-----BEGIN CERTIFICATE-----
MIIBszCCAVmgAwIBAgIUDemoCertificateOfTheSiteCA0wCgYIKoZIzj0EAwIw
DemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemo
-----END CERTIFICATE-----'
CERT='-----BEGIN CERTIFICATE-----
MIIBrTCCAVOgAwIBAgIUDemoCertificateOfRouter14Q0wCgYIKoZIzj0EAwIw
DemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemoDemo
-----END CERTIFICATE-----'
KEY='-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgDemoPrivateKeyOnly
-----END PRIVATE KEY-----'

set_ eth ETH_BOOTPROTO=static ETH_IPADDR=192.168.1.1 ETH_NETMASK=255.255.255.0 \
    ETH_BRIDGED=0 ETH_MEDIA= ETH_MTU=1500 ETH_DHCP_POOL_ENABLED=1 \
    ETH_DHCP_POOL_LO=192.168.1.100 ETH_DHCP_POOL_HI=192.168.1.199 ETH_DHCP_STAT_ENABLED=1 \
    ETH_DHCP_STAT_MAC1=00:0a:14:80:01:23 ETH_DHCP_STAT_IPADDR1=192.168.1.10 \
    ETH_DHCP_STAT_MAC2=00:0a:14:80:01:24 ETH_DHCP_STAT_IPADDR2=192.168.1.11 \
    ETH_DHCP_LEASE_TIME=600 ETH_BOOTPROTO6=static ETH_IPADDR6=fd00:14::1 ETH_NETMASK6=64 \
    ETH_PD_ENABLED=0 ETH_IEEE8021X_ENABLED=0 \
    ETH2_BOOTPROTO=dhcp ETH2_BRIDGED=0 ETH2_MEDIA="100 Mbps Full Duplex" ETH2_MTU=1500 \
    ETH2_DHCP_POOL_ENABLED=0 ETH2_DHCP_STAT_ENABLED=0 ETH2_DHCP_LEASE_TIME=0 \
    ETH2_IEEE8021X_ENABLED=1 ETH2_IEEE8021X_METHOD=TLS ETH2_IEEE8021X_CA_CERT="$CA" \
    ETH2_IEEE8021X_LOCAL_CERT="$CERT" ETH2_IEEE8021X_LOCAL_KEY="$KEY" \
    ETH2_IEEE8021X_IDENTITY=router14@plant.example ETH2_IEEE8021X_PASSWORD="Dot1x-key-2024"
set_ vlan VLAN_ENABLED=1 VLAN_BOOTPROTO=static VLAN_IPADDR=192.168.20.1 \
    VLAN_NETMASK=255.255.255.0 VLAN_IFACE=eth0 VLAN_ID=20 VLAN_MTU=1500 \
    VLAN_DHCP_POOL_ENABLED=1 VLAN_DHCP_POOL_LO=192.168.20.100 VLAN_DHCP_POOL_HI=192.168.20.150 \
    VLAN_DHCP_STAT_ENABLED=0 VLAN_DHCP_LEASE_TIME=3600 VLAN2_ENABLED=0 VLAN3_ENABLED=0
set_ wifi_ap WIFI_AP_ENABLED=1 WIFI_AP_IPADDR=192.168.30.1 WIFI_AP_NETMASK=255.255.255.0 \
    WIFI_AP_BRIDGED=0 WIFI_AP_DHCP_POOL_ENABLED=1 WIFI_AP_DHCP_POOL_LO=192.168.30.50 \
    WIFI_AP_DHCP_POOL_HI=192.168.30.99 WIFI_AP_DHCP_LEASE_TIME=1800 WIFI_AP_SSID="Plant 14 Service" \
    WIFI_AP_BCASTSSID=0 WIFI_AP_SSID_ISOLATE=0 WIFI_AP_ISOLATE=1 WIFI_AP_WMM=1 \
    WIFI_AP_CCODE=de WIFI_AP_HWMODE=bgn WIFI_AP_CHANNEL=6 WIFI_AP_FOLLOW_STA=0 \
    WIFI_AP_HT40=0 WIFI_AP_SHORT_GI=1 WIFI_AP_AUTHBY=wp2 WIFI_AP_ENCRYPT=aes \
    WIFI_AP_WPAPSKTYPE=passphrase WIFI_AP_WPAPSK="service-wlan-2024" WIFI_AP_ACCLSTTYPE=none \
    WIFI_AP_SYSLOGLEV=2 WIFI_AP_EXTRA_OPTS="beacon_int=100
dtim_period=2" WIFI_AP2_ENABLED=0
set_ wifi_sta WIFI_STA_ENABLED=0 WIFI_STA_BOOTPROTO=dhcp WIFI_STA_CCODE=DE \
    WIFI_STA_AUTHBY=wp2 WIFI_STA_ENCRYPT=aes WIFI_STA_WPAPSKTYPE=passphrase WIFI_STA_SYSLOGLEV=2
set_ ppp PPP_ENABLED=1 PPP_APN=internet.m2m PPP_USERNAME= PPP_PASSWORD= PPP_AUTH=0 \
    PPP_IPMODE=4 PPP_NETTYPE=3 PPP_USEPEERDNS=1 PPP_PING=2 PPP_PING_IPADDR=8.8.8.8 \
    PPP_PING_SINTVL=300 PPP_PING_TOUT=10 PPP_REGISTRATION_TOUT=120 PPP_SIM_ENABLED=1 \
    PPP_SW_ROAMING=1 PPP_SW_TRAFFIC=0 PPP_SW_IO_BIN0=0 \
    PPP_APN2=backup.operator2 PPP_USERNAME2=router14 PPP_PASSWORD2="Apn2-pass" PPP_AUTH2=2 \
    PPP_IPMODE2=46 PPP_NETTYPE2=0 PPP_USEPEERDNS2=0 PPP_DNS_IPADDR2=9.9.9.9 PPP_PING2=1 \
    PPP_PING_IPADDR2=1.1.1.1 PPP_PING_SINTVL2=600 PPP_PING_TOUT2=10 PPP_SIM_ENABLED2=1 \
    PPP_SW_ROAMING2=0 PPP_SW_TRAFFIC2=1 PPP_SW_TRAFFIC_LIMIT2=2048 PPP_SW_TRAFFIC_WARN2=1800 \
    PPP_SW_TRAFFIC_START2=1 PPP_SW_IO_BIN0_2=0 PPP_DEFAULT_SIM=1 PPP_SW_INIT_STATE=1 \
    PPP_SW_FAILURE=1 PPP_SW_TIMEOUT=1 PPP_SW_TIMEOUT_1ST=60 PPP_SW_TIMEOUT_2ND=120 \
    PPP_SW_TIMEOUT_ADD=60 PPP_PPPOE_BRIDGE=0
set_ sim SIM_PIN=4711 SIM_PIN2=0815
set_ pppoe PPPOE_ENABLED=0 PPPOE_AUTH=0 PPPOE_IPMODE=4 PPPOE_CLAMPMSS=1 PPPOE_USEPEERDNS=1 \
    PPPOE_IFACE=eth1
set_ backrt BACKRT_ENABLED=1 BACKRT_MODE=1 BACKRT_MWAN_ENABLED=1 BACKRT_MWAN_PRIORITY=2 \
    BACKRT_ETH1_ENABLED=1 BACKRT_ETH1_PRIORITY=1 BACKRT_ETH1_PING_IPADDR=8.8.4.4 \
    BACKRT_ETH1_PING_INTVL=30 BACKRT_ETH1_PING_TOUT=5 \
    BACKRT_PPPOE_PRIORITY=3 BACKRT_WIFI_PRIORITY=4 BACKRT_ETH0_PRIORITY=5
set_ statrt STATRT_ENABLED=1 STATRT_ROUTE1_ENABLED=1 STATRT_ROUTE1_IPADDR=10.40.0.0 \
    STATRT_ROUTE1_IPMASK=255.255.0.0 STATRT_ROUTE1_GATEWAY=192.168.20.254 \
    STATRT_ROUTE1_METRIC=10 STATRT_ROUTE1_IFACE=vlan1
set_ statrt6 STATRT6_ENABLED=0
set_ ipsec IPSEC_ENABLED=1 IPSEC_DESCRIPTION="Headquarters" IPSEC_TYPE=policy IPSEC_HOST_IPMODE=4 IPSEC_TUNNEL_IPMODE=4 \
    IPSEC_REMOTE_IPADDR=vpn.headquarters.example IPSEC_REMOTE_ID=@hq IPSEC_LOCAL_ID=@plant14 \
    IPSEC_REMOTE_NETWORK=10.10.0.0 IPSEC_REMOTE_NETMASK=255.255.0.0 \
    IPSEC_LOCAL_NETWORK=192.168.1.0 IPSEC_LOCAL_NETMASK=255.255.255.0 \
    IPSEC_IKE_PROTOCOL=ikev2 IPSEC_IKE_ALG=manual IPSEC_IKE_ENC=aes256 IPSEC_IKE_HASH=sha2_256 \
    IPSEC_IKE_DH=modp2048 IPSEC_ESP_ALG=manual IPSEC_ESP_ENC=aes256 IPSEC_ESP_HASH=sha2_256 \
    IPSEC_PFS=1 IPSEC_PFS_DH=modp2048 IPSEC_KEY_LIFE=3600 IPSEC_IKE_LIFE=28800 \
    IPSEC_DPD_DELAY=30 IPSEC_DPD_TIMEOUT=120 IPSEC_ENCAP=tunnel IPSEC_AUTHBY=secret \
    IPSEC_PSK="Hq-Plant14-PSK!" IPSEC_DEBUG=0
set_ openvpn OPENVPN_ENABLED=1 OPENVPN_DESCRIPTION="Service access" OPENVPN_IF_TYPE=tun \
    OPENVPN_PROTO=udp OPENVPN_PORT=1194 OPENVPN_REMOTE_IPADDR=service.vendor.example \
    OPENVPN_LOCAL_IF_IPADDR=10.8.0.14 OPENVPN_REMOTE_IF_IPADDR=10.8.0.1 OPENVPN_PING_INTVL=10 \
    OPENVPN_PING_TOUT=60 OPENVPN_COMP=none OPENVPN_NAT=0 OPENVPN_AUTH=tls-client \
    OPENVPN_SECURITY=tls-crypt OPENVPN_SECLEVEL=2 OPENVPN_CA_CERT=/var/data/certs/vendor-ca.crt \
    OPENVPN_LOCAL_CERT=/var/data/certs/router14.crt OPENVPN_LOCAL_KEY=/var/data/certs/router14.key
set_ wireguard WIREGUARD_ENABLED=0
set_ gre GRE_ENABLED=0
set_ fw FW_PRE_ENABLED=1 FW_PRE_RULE1_ENABLED=1 FW_PRE_RULE1_PROTO=tcp \
    FW_PRE_RULE1_SRC_IPADDR=203.0.113.0/24 FW_PRE_RULE1_DST_PORT=22 FW_PRE_RULE1_ACTION=allow \
    FW_PRE_RULE1_DESCRIPTION="SSH from the service office" FW_PRE_RULE2_ENABLED=1 \
    FW_PRE_RULE2_PROTO=icmp FW_PRE_RULE2_ACTION=allow FW_PRE_RULE2_DESCRIPTION=ping \
    FW_FWD_ENABLED=1 FW_FWD_RULE1_ENABLED=1 FW_FWD_RULE1_PROTO=tcp \
    FW_FWD_RULE1_DST_PORT=502 FW_FWD_RULE1_ACTION=allow FW_FWD_RULE1_DESCRIPTION="Modbus to the PLC"
set_ fw6 FW6_PRE_ENABLED=1
set_ fw_site FW_SITE_ENABLED=0
set_ nat NAT_MASQUERADE=1 NAT_REMOTE_HTTPS=1 NAT_REMOTE_HTTPS_PORT=443 NAT_REMOTE_SSH=1 \
    NAT_REMOTE_SSH_PORT=22 NAT_PORT1_PUBLIC=8502 NAT_PORT1_PRIVATE=502 NAT_PORT1_TYPE=TCP \
    NAT_PORT1_IPADDR=192.168.1.10 NAT_PORT1_DESCRIPTION="PLC Modbus" NAT_PORT2_PUBLIC=8080 \
    NAT_PORT2_PRIVATE=80 NAT_PORT2_TYPE=TCP NAT_PORT2_IPADDR=192.168.1.11 \
    NAT_PORT2_DESCRIPTION="HMI panel" NAT_FTP_HELPER_ENABLED=1 NAT_FTP_HELPER_PORTS=21 \
    NAT_PPTP_HELPER_PORTS=1723
set_ nat6 NAT6_MASQUERADE=0 NAT6_FTP_HELPER_ENABLED=1 NAT6_FTP_HELPER_PORTS=21
set_ http HTTP_ENABLE_HTTP=0 HTTP_ENABLE_HTTPS=1 HTTP_TLS_MIN_PROTO=TLSv1_2 HTTP_SESSION_TIMEOUT=600
set_ ssh SSH_ENABLED=1 SSH_PORT=22 SSH_SESSION_TIMEOUT=600
set_ telnet TELNET_ENABLED=0
set_ ftp FTP_ENABLED=0
set_ snmp SNMP_ENABLED=1 SNMP_NAME=router14 SNMP_LOCATION="Plant 14, hall B" \
    SNMP_CONTACT=ops@plant.example SNMP_V1_ENABLED=0 SNMP_V3_ENABLED=1 SNMP_USERNAME=monitor \
    SNMP_AUTH=SHA1 SNMP_AUTH_PASSWORD="Snmp-auth-2024" SNMP_PRIV=AES SNMP_PRIV_PASSWORD="Snmp-priv-2024" \
    SNMP_COMMUNITY_RO=plant14ro SNMP_COMMUNITY=plant14rw \
    SNMP_MBUS_BAUDRATE=9600 SNMP_MBUS_STOPBITS=1
set_ pam PAM_MODE=0
set_ syslog SYSLOG_LOG_SIZE=1024 SYSLOG_LOG_PERSISTENT=1 SYSLOG_REMOTE_IP=192.168.1.5 \
    SYSLOG_REMOTE_PORT=514
set_ ntp NTP_ENABLED=1 NTP_PRIMARY_SERVER=pool.ntp.org NTP_SECONDARY_SERVER=ptbtime1.ptb.de \
    NTP_TIMEZONE=GMT+01:00 NTP_DAYLIGHT=1

set_ autoup AUTOUP_CONFIG=0 AUTOUP_FIRMWARE=1 AUTOUP_BASE_URL=https://updates.vendor.example/router \
    AUTOUP_UNIT_ID=plant14 AUTOUP_HOUR=3:00
set_ dyndns DYNDNS_ENABLED=0 DYNDNS_IPMODE=4
set_ l2tp L2TP_ENABLED=0
set_ pptp PPTP_ENABLED=0
set_ module MODULE_CONFIG_LEVEL=0
set_ port PORT_ENABLED=1 PORT_BAUDRATE=19200 PORT_DATABITS=8 PORT_PARITY=even PORT_STOPBITS=1 \
    PORT_HANDSHAKE=0 PORT_PROTO=tcp PORT_MODE=server PORT_PORT=4001 PORT_INACT_TIME=300 \
    PORT2_ENABLED=0 PORT2_BAUDRATE=9600 PORT2_DATABITS=8 PORT2_PARITY=none PORT2_STOPBITS=1 \
    PORT2_PROTO=tcp PORT2_MODE=server
set_ sms SMS_RECV_COMMANDS=1 SMS_RECV_PHONE_NO1=+49170000014 SMS_SEND_POWERUP=1 \
    SMS_SEND_CONNECT=0 SMS_SEND_PHONE_NO1=+49170000014 SMS_UNIT_ID=plant14 \
    SMS_EXT_BAUDRATE=9600 SMS_EXT2_BAUDRATE=9600
set_ smtp SMTP_SERVER=mail.plant.example SMTP_PORT=587 SMTP_SECURE=STARTTLS \
    SMTP_USERNAME=router14 SMTP_PASSWORD="Mail-2024" SMTP_EMAIL=router14@plant.example
set_ vrrp VRRP_ENABLED=0 VRRP_VERSION=3 VRRP2_ENABLED=0 VRRP2_VERSION=3

# The sample backup: the same router after a customer's changes.
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cp -a "$R" "$T/customer"
"$K" --root "$T/customer" set eth ETH_IPADDR=192.168.10.1 ETH_DHCP_POOL_LO=192.168.10.100 \
    ETH_DHCP_POOL_HI=192.168.10.199 ETH_DHCP_STAT_IPADDR1=192.168.10.10 \
    ETH_DHCP_STAT_IPADDR2=192.168.10.11
"$K" --root "$T/customer" set wifi_ap WIFI_AP_SSID="Customer Plant" WIFI_AP_WPAPSK="customer-wlan-key" \
    WIFI_AP_CHANNEL=11
"$K" --root "$T/customer" set ipsec IPSEC_PSK="Customer-PSK-2025" IPSEC_REMOTE_NETWORK=10.20.0.0
"$K" --root "$T/customer" set nat NAT_PORT1_IPADDR=192.168.10.10 NAT_PORT2_IPADDR=192.168.10.11
echo 'logger "customer start-up hook"' >> "$T/customer/etc/rc.d/rc.local"
echo "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDemoKeyOfTheCustomerTechnician000000000 tech@customer" \
    >> "$T/customer/var/data/authorized_keys/admin"
"$K" --root "$T/customer" backup -o "$EX/backup.txt"
# The writers' lock files are no part of the sample.
rm -rf "$R/var/lock"
chmod 644 "$EX/backup.txt"
printf 'kestrel-demo\n' > "$T/password"
openssl enc -aes-256-cbc -md sha256 -salt -base64 -pass "file:$T/password" \
    -in "$EX/backup.txt" -out "$EX/backup.enc" 2>/dev/null
